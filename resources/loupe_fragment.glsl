// The loupe: the magnified picture where the mask covers, with the loupe's own image over it. The
// loupe image holds colour premultiplied by alpha; the mask's alpha says where the picture shows.
// The result carries its coverage in alpha and is blended over what is already drawn.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

varying vec2 TexCoordOut;
varying vec2 LoupeTexCoordOut;

uniform sampler2D TextureY;
uniform sampler2D TextureU;
uniform sampler2D TextureV;
uniform sampler2D TextureLoupe;
uniform sampler2D TextureLoupeMask;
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
    vec4 loupe = texture2D(TextureLoupe, LoupeTexCoordOut);
    float mask = texture2D(TextureLoupeMask, LoupeTexCoordOut).a;
    vec3 colour = loupe.rgb + pictureColour(TexCoordOut) * mask * (1.0 - loupe.a);
    float alpha = loupe.a + mask * (1.0 - loupe.a);
    gl_FragColor = alpha > 0.0 ? vec4(colour / alpha, alpha) : vec4(0.0);
}
