// The picture: samples the Y, U and V planes and turns them into colour with ITU-R BT.601, limited
// range (Y 16..235, U and V 16..240 around 128).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

varying vec2 TexCoordOut;

uniform sampler2D TextureY;
uniform sampler2D TextureU;
uniform sampler2D TextureV;
// The largest u inside the picture: x for the Y texture, y for the U and V textures. Beyond it each
// texture row holds the decoder's padding, which is never shown.
uniform vec2 TextureLimit;

vec3 pictureColour(vec2 t) {
    float y = texture2D(TextureY, vec2(min(t.x, TextureLimit.x), t.y)).r;
    vec2 c = vec2(min(t.x, TextureLimit.y), t.y);
    float u = texture2D(TextureU, c).r - 128.0 / 255.0;
    float v = texture2D(TextureV, c).r - 128.0 / 255.0;
    float l = 1.164383 * (y - 16.0 / 255.0);
    return clamp(vec3(l + 1.596027 * v,
                      l - 0.391762 * u - 0.812968 * v,
                      l + 2.017232 * u), 0.0, 1.0);
}

void main() {
    gl_FragColor = vec4(pictureColour(TexCoordOut), 1.0);
}
