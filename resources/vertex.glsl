// Places a vertex of the unit quad at Position * Scale + Translate in the viewport's unit square
// (origin bottom-left, x right, y up, 1 = the full width or height) and passes both texture
// coordinates on. Serves the frame and the loupe.
attribute vec4 Position;
attribute vec2 TexCoordIn;
attribute vec2 LoupeTexCoordIn;

uniform vec4 Translate;
uniform vec4 Scale;

varying vec2 TexCoordOut;
varying vec2 LoupeTexCoordOut;

void main() {
    vec2 unit = Position.xy * Scale.xy + Translate.xy;
    gl_Position = vec4(unit * 2.0 - 1.0, 0.0, 1.0);
    TexCoordOut = TexCoordIn;
    LoupeTexCoordOut = LoupeTexCoordIn;
}
