#include "device/gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace farview::device {

namespace {

bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) {
    return false;
  }
  size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == '\0' || p[length] == ' ';
    if (starts && ends) {
      return true;
    }
  }
  return false;
}

std::string eglFailure(const char* step) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(step) + " failed (EGL error " + code + ")";
}

// The surfaceless display is one per process. It is initialised once and never terminated: terminating
// it would invalidate every other context made on it.
EGLDisplay surfacelessDisplay(std::string* error) {
  static std::once_flag once;
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  std::call_once(once, [] {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      failure = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
      return;
    }
    EGLDisplay candidate = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY) {
      failure = eglFailure("eglGetPlatformDisplay");
      return;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(candidate, &major, &minor)) {
      failure = eglFailure("eglInitialize");
      return;
    }
    display = candidate;
  });
  if (display == EGL_NO_DISPLAY) {
    *error = failure;
  }
  return display;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::create(int width, int height, std::string* error) {
  std::unique_ptr<GlContext> context(new GlContext());
  if (!context->initialise(width, height, error)) {
    return nullptr;
  }
  return context;
}

bool GlContext::initialise(int width, int height, std::string* error) {
  EGLDisplay display = surfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) {
    return false;
  }
  m_display = display;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
    *error = "EGL cannot make a context current without a surface (EGL_KHR_surfaceless_context)";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    *error = eglFailure("eglBindAPI");
    return false;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) {
      *error = eglFailure("eglChooseConfig for OpenGL ES 2");
      return false;
    }
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_NONE};
  m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  if (m_context == EGL_NO_CONTEXT) {
    m_context = nullptr;
    *error = eglFailure("eglCreateContext for OpenGL ES 2");
    return false;
  }
  if (!makeCurrent()) {
    *error = eglFailure("eglMakeCurrent");
    return false;
  }
  if (!hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_OES_rgb8_rgba8")) {
    *error = "the OpenGL ES context has no RGBA8 renderbuffers (GL_OES_rgb8_rgba8)";
    return false;
  }
  // Each framebuffer keeps its own colour buffer; presenting swaps which one is drawn into.
  for (auto [framebuffer, renderbuffer] : {std::pair{&m_frontFramebuffer, &m_frontRenderbuffer},
                                           std::pair{&m_framebuffer, &m_renderbuffer}}) {
    glGenFramebuffers(1, framebuffer);
    glGenRenderbuffers(1, renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *renderbuffer);
  }
  return resize(width, height, error);
}

GlContext::~GlContext() {
  if (m_context == nullptr) {
    return;
  }
  if (makeCurrent()) {
    if (m_renderbuffer != 0) {
      glDeleteRenderbuffers(1, &m_renderbuffer);
    }
    if (m_framebuffer != 0) {
      glDeleteFramebuffers(1, &m_framebuffer);
    }
    deleteFrontBuffer();
  }
  clearCurrent();
  eglDestroyContext(m_display, m_context);
}

bool GlContext::makeCurrent() {
  return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
}

bool GlContext::isCurrent() const { return m_context != nullptr && eglGetCurrentContext() == m_context; }

void GlContext::clearCurrent() {
  EGLDisplay display = eglGetCurrentDisplay();
  if (display != EGL_NO_DISPLAY) {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

bool GlContext::resize(int width, int height, std::string* error) {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
  if (width < 0 || height < 0 || width > limit || height > limit) {
    *error = "surface size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
    return false;
  }
  // The front buffer first, so that the back buffer is left bound for drawing.
  for (auto [framebuffer, renderbuffer] : {std::pair{m_frontFramebuffer, m_frontRenderbuffer},
                                           std::pair{m_framebuffer, m_renderbuffer}}) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    if (width > 0 && height > 0 && glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      *error = "the RGBA8 framebuffer is incomplete";
      return false;
    }
  }
  glViewport(0, 0, width, height);
  m_width = width;
  m_height = height;
  // The shown picture went with the old storage.
  m_shown = false;
  m_readBackCount = 0;
  return true;
}

void GlContext::deleteFrontBuffer() {
  if (m_frontRenderbuffer != 0) {
    glDeleteRenderbuffers(1, &m_frontRenderbuffer);
  }
  if (m_frontFramebuffer != 0) {
    glDeleteFramebuffers(1, &m_frontFramebuffer);
  }
}

std::string GlContext::rendererName() const {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name == nullptr ? std::string() : reinterpret_cast<const char*>(name);
}

RgbaImage GlContext::readPixels() const {
  RgbaImage image;
  readBack(m_framebuffer, image);
  return image;
}

void GlContext::readBack(unsigned framebuffer, RgbaImage& image) const {
  // OpenGL's rows run bottom-up: the image keeps them so instead of flipping them.
  image.reshape(m_width, m_height, RowOrder::BottomUp);
  if (m_width == 0 || m_height == 0) {
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

void GlContext::present() {
  std::swap(m_framebuffer, m_frontFramebuffer);
  std::swap(m_renderbuffer, m_frontRenderbuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
  m_shown = true;
  ++m_presentCount;
}

const RgbaImage& GlContext::currentPicture() {
  if (!m_shown) {
    m_picture.reshape(0, 0, RowOrder::TopDown);
    m_readBackCount = 0;
  } else if (m_readBackCount != m_presentCount) {
    readBack(m_frontFramebuffer, m_picture);
    m_readBackCount = m_presentCount;
  }
  return m_picture;
}

bool GlContext::snapshot(const std::string& path, std::string* error) {
  const RgbaImage& shown = currentPicture();
  if (shown.pixels.empty()) {
    *error = "nothing was shown";
    return false;
  }
  RgbaImage opaque = shown;
  for (size_t i = 3; i < opaque.pixels.size(); i += 4) {
    opaque.pixels[i] = 255;
  }
  return savePng(opaque, path, error);
}

}  // namespace farview::device
