#pragma once
// A headless OpenGL ES 2 context: Mesa's surfaceless EGL platform (no window system, runs on llvmpipe
// without a GPU) drawing into one framebuffer whose colour buffer is an RGBA8 renderbuffer. It stands
// in for the device's drawing layer: the view draws into the framebuffer, `present` shows the picture
// (keeps a copy, as the screen would), and a snapshot writes the shown picture as a PNG.
// Threads: one thread at a time, the one on which the context is current (the main thread in the
// application). No locks: EGL binds the context to that thread.

#include <memory>
#include <string>

#include "device/gl/RgbaImage.h"

namespace farview::device {

class GlContext {
 public:
  // Makes the context and a width x height colour buffer, current on the calling thread, with the
  // framebuffer bound and the viewport covering it. Null, with a reason, when any step fails.
  static std::unique_ptr<GlContext> create(int width, int height, std::string* error);

  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;
  // Makes the context current to finish its drawing and delete its objects, then leaves no context
  // current on this thread, destroys the context and releases the thread's EGL state; the last
  // context of the process also terminates the display, which ends the driver's threads.
  ~GlContext();

  bool makeCurrent();
  bool isCurrent() const;
  // No context current on the calling thread.
  static void clearCurrent();

  // Reallocates the colour buffer (its contents become undefined) and sets the viewport to cover it.
  // A size of 0 gives an empty surface on which drawing does nothing. False when the size is negative
  // or above the implementation's limit. The context must be current.
  bool resize(int width, int height, std::string* error);
  int width() const { return m_width; }
  int height() const { return m_height; }

  // The GL renderer's name, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)". The context must be current.
  std::string rendererName() const;

  // What the framebuffer holds now, after the drawing so far has finished. The context must be current.
  RgbaImage readPixels() const;
  // Shows what was drawn: keeps a copy as the presented picture.
  void present();
  // The picture last presented (empty before the first present).
  const RgbaImage& presented() const { return m_presented; }
  // Writes the presented picture as an opaque PNG (the view's layer is opaque).
  bool snapshot(const std::string& path, std::string* error) const;

 private:
  GlContext() = default;
  bool initialise(int width, int height, std::string* error);

  void* m_display = nullptr;  // EGLDisplay, shared by every context of the process
  void* m_context = nullptr;  // EGLContext
  unsigned m_framebuffer = 0;
  unsigned m_renderbuffer = 0;
  int m_width = 0;
  int m_height = 0;
  RgbaImage m_presented;
};

}  // namespace farview::device
