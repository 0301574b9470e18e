#pragma once
// The reference drawing path of the benchmarks: a picture's Y, U and V planes uploaded into three
// luminance textures and drawn as one quad by a minimal OpenGL ES 2 program, in plain ES2 calls with
// nothing of the project's renderer. The context must be current.
// Threads: the thread on which the context is current.

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace farview::bench {

class BareEs2 {
 public:
  BareEs2() {
    static const char* kVertex =
        "attribute vec2 p; varying vec2 t; uniform vec2 s;\n"
        "void main() { t = vec2(p.x, 1.0 - p.y); gl_Position = vec4((p * s) * 2.0 - 1.0 + vec2(0.0, 2.0 - 2.0 * s.y), 0.0, 1.0); }\n";
    static const char* kFragment =
        "precision mediump float; varying vec2 t; uniform sampler2D y, u, v;\n"
        "void main() { float l = 1.164 * (texture2D(y, t).r - 0.0625); float cb = texture2D(u, t).r - 0.5;\n"
        "  float cr = texture2D(v, t).r - 0.5;\n"
        "  gl_FragColor = vec4(clamp(vec3(l + 1.596 * cr, l - 0.391 * cb - 0.813 * cr, l + 2.018 * cb), 0.0, 1.0), 1.0); }\n";
    m_program = glCreateProgram();
    glAttachShader(m_program, compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(m_program, compile(GL_FRAGMENT_SHADER, kFragment));
    glBindAttribLocation(m_program, 0, "p");
    glLinkProgram(m_program);
    GLint linked = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (!linked) fail("the bare program does not link");
    glUseProgram(m_program);
    glUniform1i(glGetUniformLocation(m_program, "y"), 0);
    glUniform1i(glGetUniformLocation(m_program, "u"), 1);
    glUniform1i(glGetUniformLocation(m_program, "v"), 2);
    m_scale = glGetUniformLocation(m_program, "s");
    static const float kQuad[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    glGenBuffers(1, &m_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenTextures(3, m_textures);
  }
  BareEs2(const BareEs2&) = delete;
  BareEs2& operator=(const BareEs2&) = delete;
  ~BareEs2() {
    glFinish();
    glDeleteTextures(3, m_textures);
    glDeleteBuffers(1, &m_buffer);
    glDeleteProgram(m_program);
  }

  // Uploads the planes (luma rows lineSize bytes apart, chroma rows lineSize / 2) and draws the
  // picture fitted to the surface's width at its top, then waits for the drawing to finish.
  void drawPicture(const uint8_t* const planes[3], int lineSize, int width, int height, float scaleY) {
    if (lineSize != m_lineSize || height != m_height) {
      for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const int w = i == 0 ? lineSize : lineSize / 2, h = i == 0 ? height : height / 2;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
      }
      m_lineSize = lineSize;
      m_height = height;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      const int w = i == 0 ? lineSize : lineSize / 2, h = i == 0 ? height : height / 2;
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, planes[i]);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform2f(m_scale, float(lineSize) / float(width), scaleY);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glFinish();
  }

 private:
  static void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }
  static GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) fail("a bare shader does not compile");
    return shader;
  }

  GLuint m_program = 0;
  GLuint m_buffer = 0;
  GLuint m_textures[3] = {};
  GLint m_scale = -1;
  int m_lineSize = 0;
  int m_height = 0;
};

}  // namespace farview::bench
