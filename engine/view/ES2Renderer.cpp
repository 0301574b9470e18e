/*
 * Draws planar YUV pictures with OpenGL ES 2. The constructor compiles the frame and loupe
 * programs, fills a static index buffer and the frame quad's vertex buffer, and makes the loupe's
 * two image textures. prepare makes the three Y/U/V texture sets whenever the texture size changes
 * and narrows the quad's u range to the picture width. drawFrame uploads planes into the current
 * set, draws it and moves on to the next set. drawLoupe switches to the loupe program and its own
 * vertex data, then restores the frame program and attribute bindings, which every other call
 * expects; until a first prepare, neither draw does anything.
 */
#include "engine/view/ES2Renderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>

#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"
#include "engine/view/LoupeGeometry.h"

namespace Tessera {

namespace {

constexpr GLuint kInvalidShader = ~GLuint{0};
constexpr GLsizei kInfoLogBytes = 256;
// Eleven floats per vertex, as writeVertex lays them out: position at float 0, colour at 3,
// TexCoordIn at 7, LoupeTexCoordIn at 9.
constexpr GLsizei kStride = 11 * sizeof(GLfloat);
constexpr size_t kTexCoordOffset = 7 * sizeof(GLfloat);
constexpr size_t kLoupeTexCoordOffset = 9 * sizeof(GLfloat);
// Bound by name in linkProgram before linking, so both programs share these locations and the
// arrays enabled once in setupShaders serve both.
constexpr GLuint kPosition = 0;
constexpr GLuint kTexCoord = 1;
constexpr GLuint kLoupeTexCoord = 2;
// The quad's two triangles, corners 0-1-2 and 2-3-0 in the corner order below.
constexpr GLushort kIndices[6] = {0, 1, 2, 2, 3, 0};

// Corners in the order bottom-left, bottom-right, top-right, top-left; v = 0 is the picture's top row.
constexpr float kCornerX[4] = {0, 1, 1, 0};
constexpr float kCornerY[4] = {0, 0, 1, 1};

// One vertex: position x, y, z; colour r, g, b, a (bound to no attribute); TexCoordIn u, v;
// LoupeTexCoordIn u, v.
void writeVertex(float* vertex, int corner, float u, float v, float loupeU, float loupeV) {
  const float values[11] = {kCornerX[corner], kCornerY[corner], 0, 1, 1, 1, 1, u, v, loupeU, loupeV};
  std::memcpy(vertex, values, sizeof values);
}

void uploadTexture(GLsizei width, GLsizei height, GLenum format, const void* pixels) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}

// A null image or one without pixels still gets a texture name, with a 0x0 image; the texture
// stays bound on its unit for the renderer's lifetime, which is where the loupe samplers read it.
GLuint makeImageTexture(GLenum unit, GLRendererInitData::Image* image) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Negative sizes are clamped to 0.
  int width = image != nullptr ? std::max(image->width(), 0) : 0;
  int height = image != nullptr ? std::max(image->height(), 0) : 0;
  const uint8_t* pixels = image != nullptr ? image->pixels() : nullptr;
  if (pixels == nullptr) {
    width = height = 0;
  }
  uploadTexture(width, height, GL_RGBA, pixels);
  return texture;
}

}  // namespace

ES2Renderer::ES2Renderer(Platform* platform, const GLRendererInitData& data)
    : m_platform(TESSERA_NON_NULL(platform)) {
  for (int corner = 0; corner < 4; ++corner) {
    // TexCoordIn is a placeholder that drawLoupe overwrites on every draw; LoupeTexCoordIn spans
    // the loupe image once, with v flipped to match the top-row-first convention.
    writeVertex(&m_loupeQuad[corner * kFloatsPerVertex], corner, 0, 0, kCornerX[corner], 1 - kCornerY[corner]);
  }
  // Rows of luminance planes are rarely a multiple of 4 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  setupShaders(data);

  glGenBuffers(1, &m_vertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
  // Storage for four vertices and no data yet; writeFrameQuad fills it with glBufferSubData, now
  // and on every prepare.
  glBufferData(GL_ARRAY_BUFFER, 4 * kStride, nullptr, GL_STATIC_DRAW);
  // u runs across the whole texture until prepare knows the picture width.
  writeFrameQuad(1.0f);
  glGenBuffers(1, &m_indexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);

  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  // clear() leaves transparent black, the GL default, whatever the context was used for before.
  glClearColor(0, 0, 0, 0);

  // Units 3 and 4; prepare and drawFrame only bind units 0 to 2, so these bindings and the loupe
  // sampler values set below stay valid.
  m_loupeTexture = makeImageTexture(GL_TEXTURE3, data.loupeImage);
  m_loupeMaskTexture = makeImageTexture(GL_TEXTURE4, data.loupeMaskImage);

  // Sampler uniforms belong to a program and are set while it is current; the loupe's are fixed
  // here once, the frame program's in prepare.
  if (m_loupeProgram != 0) {
    glUseProgram(m_loupeProgram);
    glUniform1i(m_loupeUniforms.textureY, 0);
    glUniform1i(m_loupeUniforms.textureU, 1);
    glUniform1i(m_loupeUniforms.textureV, 2);
    glUniform1i(m_loupeUniforms.textureLoupe, 3);
    glUniform1i(m_loupeUniforms.textureLoupeMask, 4);
  }
  // The frame program is current between calls.
  glUseProgram(m_frameProgram);
}

ES2Renderer::~ES2Renderer() {
  // Waits for queued draws before their objects are deleted. Only nonzero names are deleted: a
  // failed link leaves a program at 0.
  glFinish();
  if (m_loupeProgram != 0) {
    glDeleteProgram(m_loupeProgram);
  }
  if (m_loupeMaskTexture != 0) {
    glDeleteTextures(1, &m_loupeMaskTexture);
  }
  if (m_loupeTexture != 0) {
    glDeleteTextures(1, &m_loupeTexture);
  }
  if (m_frameProgram != 0) {
    glDeleteProgram(m_frameProgram);
  }
  deleteTextures();
  if (m_indexBuffer != 0) {
    glDeleteBuffers(1, &m_indexBuffer);
  }
  if (m_vertexBuffer != 0) {
    glDeleteBuffers(1, &m_vertexBuffer);
  }
}

// The loupe program reuses the frame's vertex shader and is built only when the frame program
// linked. Without a frame program, drawFrame, drawLoupe and warmUp return early.
void ES2Renderer::setupShaders(const GLRendererInitData& data) {
  GLuint vertexShader = compileShader(data.vertexShader, GL_VERTEX_SHADER);
  GLuint fragmentShader = compileShader(data.fragmentShader, GL_FRAGMENT_SHADER);
  m_frameProgram = linkProgram(vertexShader, fragmentShader);
  // Stays invalid when no loupe shader is compiled, so the delete loop below skips it.
  GLuint loupeShader = kInvalidShader;
  if (m_frameProgram != 0) {
    glUseProgram(m_frameProgram);
    lookUpUniforms(m_frameProgram, &m_frameUniforms);
    // Enabled once: this enable state belongs to the context, not to a program, so it holds for
    // both programs.
    glEnableVertexAttribArray(kPosition);
    glEnableVertexAttribArray(kTexCoord);
    glEnableVertexAttribArray(kLoupeTexCoord);

    loupeShader = compileShader(data.loupeFragmentShader, GL_FRAGMENT_SHADER);
    m_loupeProgram = linkProgram(vertexShader, loupeShader);
    if (m_loupeProgram != 0) {
      glUseProgram(m_loupeProgram);
      lookUpUniforms(m_loupeProgram, &m_loupeUniforms);
      m_loupeUniforms.textureLoupe = glGetUniformLocation(m_loupeProgram, "TextureLoupe");
      m_loupeUniforms.textureLoupeMask = glGetUniformLocation(m_loupeProgram, "TextureLoupeMask");
    }
  }
  // The programs keep what they linked; the shader objects go with them.
  for (GLuint shader : {vertexShader, fragmentShader, loupeShader}) {
    if (shader != kInvalidShader) {
      glDeleteShader(shader);
    }
  }
}

// Logs at most 256 bytes of a shader's or program's info log.
void ES2Renderer::logInfo(void (*readLog)(GLuint, GLsizei, GLsizei*, GLchar*), unsigned object) {
  // Zero-filled, so the text is terminated even if nothing is written; GL writes at most 255
  // characters plus a terminator.
  char log[kInfoLogBytes] = {};
  readLog(object, kInfoLogBytes, nullptr, log);
  // Passed as an argument, so a '%' in the log is not read as a format.
  m_platform->log("%s", log);
}

unsigned ES2Renderer::compileShader(const std::string& source, unsigned type) {
  GLuint shader = glCreateShader(type);
  const GLchar* text = source.data();
  // The exact length is passed, so GL does not scan for a terminator.
  GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) {
    return shader;
  }
  logInfo(glGetShaderInfoLog, shader);
  glDeleteShader(shader);
  // An invalid name makes the program that uses it fail to link, which is logged too.
  return kInvalidShader;
}

unsigned ES2Renderer::linkProgram(unsigned vertexShader, unsigned fragmentShader) {
  GLuint program = glCreateProgram();
  // A failed shader is not attached; the link then fails and its log is written.
  if (vertexShader != kInvalidShader) {
    glAttachShader(program, vertexShader);
  }
  if (fragmentShader != kInvalidShader) {
    glAttachShader(program, fragmentShader);
  }
  // GL ignores a binding for a name the shader does not declare.
  glBindAttribLocation(program, kPosition, "Position");
  glBindAttribLocation(program, kTexCoord, "TexCoordIn");
  glBindAttribLocation(program, kLoupeTexCoord, "LoupeTexCoordIn");
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) {
    return program;
  }
  logInfo(glGetProgramInfoLog, program);
  glDeleteProgram(program);
  return 0;
}

// A name a program lacks gives -1, and GL ignores glUniform calls at location -1, so a shader may
// leave any of these out.
void ES2Renderer::lookUpUniforms(unsigned program, FrameUniforms* uniforms) {
  uniforms->textureY = glGetUniformLocation(program, "TextureY");
  uniforms->textureU = glGetUniformLocation(program, "TextureU");
  uniforms->textureV = glGetUniformLocation(program, "TextureV");
  uniforms->translate = glGetUniformLocation(program, "Translate");
  uniforms->scale = glGetUniformLocation(program, "Scale");
  uniforms->textureLimit = glGetUniformLocation(program, "TextureLimit");
}

void ES2Renderer::setViewport(int width, int height, float scale) {
  Renderer::setViewport(width, height, scale);
  glViewport(0, 0, width, height);
}

// Returns early when nothing changed, so calling it for every picture costs little. A new picture
// width alone, say 1900 in a 1920 texture, only rewrites the quad (u ends at about 0.9896).
void ES2Renderer::prepare(int textureWidth, int height, int pictureWidth) {
  TESSERA_ASSERT(textureWidth > 0 && height > 0 && pictureWidth > 0 && pictureWidth <= textureWidth);
  bool sizeChanged = textureWidth != m_textureWidth || height != m_textureHeight;
  if (!sizeChanged && pictureWidth == m_pictureWidth) {
    return;
  }
  glUseProgram(m_frameProgram);
  if (sizeChanged) {
    if (m_textures[0].y != 0) {
      // Earlier draws may still sample the old sets.
      glFinish();
      deleteTextures();
    }
    // Each set holds Y at full size and U, V at half width and height by integer division: a
    // 1920x1080 texture gives 960x540 chroma textures.
    for (TextureSet& set : m_textures) {
      glGenTextures(1, &set.y);
      glGenTextures(1, &set.u);
      glGenTextures(1, &set.v);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, set.y);
      // Null pixels allocate storage only; drawFrame fills it with glTexSubImage2D.
      uploadTexture(textureWidth, height, GL_LUMINANCE, nullptr);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, set.u);
      uploadTexture(textureWidth / 2, height / 2, GL_LUMINANCE, nullptr);
      glActiveTexture(GL_TEXTURE2);
      glBindTexture(GL_TEXTURE_2D, set.v);
      uploadTexture(textureWidth / 2, height / 2, GL_LUMINANCE, nullptr);
    }
    // New sets hold no picture yet, so drawFrame draws nothing from a set until a picture has been
    // uploaded into it.
    std::fill(std::begin(m_uploaded), std::end(m_uploaded), false);
    m_textureWidth = textureWidth;
    m_textureHeight = height;
    ++m_textureGenerations;
    glUniform1i(m_frameUniforms.textureY, 0);
    glUniform1i(m_frameUniforms.textureU, 1);
    glUniform1i(m_frameUniforms.textureV, 2);
  }
  m_pictureWidth = pictureWidth;
  writeFrameQuad(static_cast<float>(m_pictureWidth) / static_cast<float>(m_textureWidth));
  // Points the attributes at the vertex buffer; the constructor never does, so the first prepare
  // is what sets them.
  bindFrameAttributes();
}

// The frame quad's texture coordinates end where the picture ends: the padding after it in each
// texture row is never drawn.
void ES2Renderer::writeFrameQuad(float end) {
  float quad[4 * kFloatsPerVertex];
  for (int corner = 0; corner < 4; ++corner) {
    // Corner 0, bottom-left, gets v 1, the picture's bottom row. The loupe coordinate is fixed at
    // the image centre for the frame quad.
    writeVertex(&quad[corner * kFloatsPerVertex], corner, kCornerX[corner] * end, 1 - kCornerY[corner], 0.5f, 0.5f);
  }
  glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
}

void ES2Renderer::bindFrameAttributes() {
  glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
  glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(0));
  glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(kTexCoordOffset));
  glVertexAttribPointer(kLoupeTexCoord, 2, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(kLoupeTexCoordOffset));
}

void ES2Renderer::deleteTextures() {
  for (TextureSet& set : m_textures) {
    const GLuint names[3] = {set.y, set.u, set.v};
    // A set's three names are made together in prepare, so checking y is enough; zeroing the set
    // lets the destructor and a later prepare see no textures.
    if (set.y != 0) {
      glDeleteTextures(3, names);
    }
    set = TextureSet();
  }
}

void ES2Renderer::clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void ES2Renderer::setTransformUniforms(const FrameUniforms& uniforms, const QuadTransform& transform) {
  const GLfloat translate[4] = {transform.translateX, transform.translateY, 0, 0};
  const GLfloat scale[4] = {transform.scaleX, transform.scaleY, 1, 1};
  glUniform4fv(uniforms.translate, 1, translate);
  glUniform4fv(uniforms.scale, 1, scale);
  // Linear filtering must not reach into a row's padding: keep u at or before the centre of the
  // picture's last column, in the luma texture and in the chroma textures.
  const float chromaColumns = static_cast<float>(std::min((m_pictureWidth + 1) / 2, m_textureWidth / 2));
  const GLfloat limit[2] = {(static_cast<float>(m_pictureWidth) - 0.5f) / static_cast<float>(m_textureWidth),
                            (chromaColumns - 0.5f) / static_cast<float>(std::max(m_textureWidth / 2, 1))};
  glUniform2fv(uniforms.textureLimit, 1, limit);
}

// m_packed is reused for every plane; GL reads client pixel data before glTexSubImage2D returns,
// so the next call may overwrite it. With a line size of 2048 and a width of 1920, the first 1920
// bytes of each row are copied.
const uint8_t* ES2Renderer::packedRows(const uint8_t* data, int lineSize, int width, int rows) {
  TESSERA_ASSERT(data != nullptr && lineSize >= width);
  if (lineSize == width) {
    return data;
  }
  m_packed.resize(static_cast<size_t>(width) * rows);
  for (int row = 0; row < rows; ++row) {
    std::memcpy(&m_packed[static_cast<size_t>(row) * width], data + static_cast<size_t>(row) * lineSize, width);
  }
  return m_packed.data();
}

bool ES2Renderer::drawFrame(const FramePlanes* planes) {
  // Nothing to draw before prepare has made textures or without a frame program.
  if (m_frameProgram == 0 || m_textureWidth == 0) {
    return false;
  }
  setTransformUniforms(m_frameUniforms, m_frame);
  if (planes != nullptr) {
    // Pictures go into the sets in turn, 0, 1, 2, 0, and the set advances after the draw, so the
    // next upload goes into a set other than the one just drawn.
    const TextureSet& set = m_textures[m_currentSet];
    const int chromaWidth = m_textureWidth >> 1;
    const int chromaHeight = m_textureHeight >> 1;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, set.y);
    // The full texture width is uploaded, padding included; each plane needs a line size of at
    // least that width and as many rows as the texture.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_textureWidth, m_textureHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    packedRows(planes->data[0], planes->lineSize[0], m_textureWidth, m_textureHeight));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, set.u);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, chromaWidth, chromaHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    packedRows(planes->data[1], planes->lineSize[1], chromaWidth, chromaHeight));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, set.v);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, chromaWidth, chromaHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    packedRows(planes->data[2], planes->lineSize[2], chromaWidth, chromaHeight));
    m_uploaded[m_currentSet] = true;
  }
  bool drawn = m_uploaded[m_currentSet];
  if (drawn) {
    // Indices come from the element buffer bound in the constructor.
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  }
  if (planes != nullptr) {
    m_currentSet = (m_currentSet + 1) % kSets;
  }
  return drawn;
}

void ES2Renderer::drawLoupe(float x, float y) {
  if (m_loupeProgram == 0 || m_textureWidth == 0 || m_scale <= 0.0f) {
    return;
  }
  // The view's size in points: for example 1170x2532 pixels at scale 3 is 390x844.
  const double viewWidth = m_viewportWidth / static_cast<double>(m_scale);
  const double viewHeight = m_viewportHeight / static_cast<double>(m_scale);
  std::optional<QuadTransform> transform = loupeTransform(x, y, viewWidth, viewHeight);
  std::optional<LoupeTexCoords> coords = loupeTexCoords(
      x, y, viewWidth, viewHeight, m_frame, static_cast<double>(m_pictureWidth) / m_textureWidth);
  // If either result is missing, the draw is skipped and no GL state has changed.
  if (!transform || !coords) {
    return;
  }
  glUseProgram(m_loupeProgram);
  m_loupe = *transform;
  setTransformUniforms(m_loupeUniforms, m_loupe);
  for (int corner = 0; corner < 4; ++corner) {
    // Floats 7 and 8 of each vertex are TexCoordIn u and v; the loupe image coordinates at 9 and
    // 10 keep the constructor's values.
    m_loupeQuad[corner * kFloatsPerVertex + 7] = coords->u[corner];
    m_loupeQuad[corner * kFloatsPerVertex + 8] = coords->v[corner];
  }
  // With no array buffer bound, the pointers below are client memory addresses; the element buffer
  // stays bound for the indices.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, kStride, &m_loupeQuad[0]);
  glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, kStride, &m_loupeQuad[7]);
  glVertexAttribPointer(kLoupeTexCoord, 2, GL_FLOAT, GL_FALSE, kStride, &m_loupeQuad[9]);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);

  // Brings back the frame program and buffer attributes that the other calls expect.
  glUseProgram(m_frameProgram);
  bindFrameAttributes();
}

void ES2Renderer::warmUp() {
  // Only before the first prepare and with a frame program.
  if (m_frameProgram == 0 || m_textureWidth != 0) {
    return;
  }
  // Black in limited-range YUV, a few rows of an even width: what the pictures' textures are made of.
  constexpr int kSide = 6;
  // 6x6 luma and 3x3 chroma; their line sizes equal their widths, so packedRows hands them through
  // without copying.
  const std::vector<uint8_t> luma(kSide * kSide, 16), chroma(kSide * kSide / 4, 128);
  FramePlanes picture;
  picture.data[0] = const_cast<uint8_t*>(luma.data());
  picture.data[1] = picture.data[2] = const_cast<uint8_t*>(chroma.data());
  picture.lineSize[0] = kSide;
  picture.lineSize[1] = picture.lineSize[2] = kSide / 2;
  const QuadTransform placement = m_frame;
  // A placement that fills the view for this draw; the caller's placement comes back afterwards.
  m_frame = QuadTransform{0, 0, 1, 1};
  // This class's own steps, not a subclass's: nothing counts this as a picture shown.
  ES2Renderer::prepare(kSide, kSide, kSide);
  ES2Renderer::drawFrame(&picture);
  // Removes the picture from the framebuffer; glFinish makes the driver do its deferred work now
  // rather than at the first real picture.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFinish();
  // Back to the state of a renderer that has drawn nothing.
  m_frame = placement;
  deleteTextures();
  m_textureWidth = m_textureHeight = m_pictureWidth = 0;
  m_currentSet = 0;
  std::fill(std::begin(m_uploaded), std::end(m_uploaded), false);
  // Undoes prepare's increment, and the reset set index undoes drawFrame's advance, so the count
  // shows only real remakes.
  --m_textureGenerations;
}

void ES2Renderer::finish() { glFinish(); }

}  // namespace Tessera
