#include "device/gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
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

// Keeps the loaded Mesa drivers (the dri/ folder's modules) loaded until the process ends. Mesa
// unloads its driver when the display is terminated; loaded once and kept, it is not loaded again
// for each display, and what it keeps for the whole process stays reachable from its own data, where
// a leak checker at exit finds it (from an unloaded module it would read as leaked).
void keepDriversLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string_view name = info->dlpi_name == nullptr ? std::string_view() : info->dlpi_name;
        if (name.find("/dri/") != std::string_view::npos && name.ends_with(".so")) {
          // Taken again with RTLD_NODELETE, the module is never unloaded; the handle is never closed.
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

// The surfaceless display is one per process, initialised while at least one context lives on it and
// terminated when the last one goes: terminating it while another context lives would invalidate that
// context, and keeping it after the last would leave the driver's worker threads running until the
// process exits (where they would still be running while leak checkers stop the world).
// Threads: any thread that makes or destroys a context. Locks: s_mutex guards the display and its count
// of users, and is held while the display is initialised or terminated.
class SurfacelessDisplay {
 public:
  // The initialised display, counted as used by one more context; EGL_NO_DISPLAY, with a reason, when
  // it cannot be had.
  static EGLDisplay acquire(std::string* error) {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_users == 0) {
      const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
      if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return EGL_NO_DISPLAY;
      }
      EGLDisplay candidate = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (candidate == EGL_NO_DISPLAY) {
        *error = eglFailure("eglGetPlatformDisplay");
        return EGL_NO_DISPLAY;
      }
      EGLint major = 0;
      EGLint minor = 0;
      if (!eglInitialize(candidate, &major, &minor)) {
        *error = eglFailure("eglInitialize");
        return EGL_NO_DISPLAY;
      }
      s_display = candidate;
      keepDriversLoaded();
    }
    ++s_users;
    return s_display;
  }

  // One context fewer uses the display; after the last, the display is terminated, which ends the
  // driver's threads. No context may be current on the calling thread.
  static void release() {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_users == 0 || --s_users > 0) {
      return;
    }
    eglTerminate(s_display);
    s_display = EGL_NO_DISPLAY;
  }

 private:
  static inline std::mutex s_mutex;
  static inline EGLDisplay s_display = EGL_NO_DISPLAY;  // guarded by s_mutex
  static inline int s_users = 0;                        // guarded by s_mutex
};

}  // namespace

std::unique_ptr<GlContext> GlContext::create(int width, int height, std::string* error) {
  std::unique_ptr<GlContext> context(new GlContext());
  if (!context->initialise(width, height, error)) {
    return nullptr;
  }
  return context;
}

bool GlContext::initialise(int width, int height, std::string* error) {
  EGLDisplay display = SurfacelessDisplay::acquire(error);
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
  if (m_display == nullptr) {
    return;
  }
  if (m_context != nullptr) {
    if (makeCurrent()) {
      // The driver's threads may still be drawing into the buffers: they finish before the buffers go.
      glFinish();
      if (m_renderbuffer != 0) {
        glDeleteRenderbuffers(1, &m_renderbuffer);
      }
      if (m_framebuffer != 0) {
        glDeleteFramebuffers(1, &m_framebuffer);
      }
      deleteFrontBuffer();
    }
    // Teardown order: the context is released from this thread before it is destroyed (so that it is
    // freed now, not when the thread ends), then the thread's own EGL state goes, then the display
    // (after the last context) with the driver's threads.
    clearCurrent();
    eglDestroyContext(m_display, m_context);
  }
  eglReleaseThread();
  SurfacelessDisplay::release();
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
  if (width == m_width && height == m_height) {
    // Nothing to reallocate: the buffers stay, and so does the shown picture (a view that sets its
    // surface up again at the same size must not show nothing until its next present).
    glViewport(0, 0, width, height);
    return true;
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
