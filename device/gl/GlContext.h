#pragma once
// A headless OpenGL ES 2 context: Mesa's surfaceless EGL platform (no window system, runs on llvmpipe
// without a GPU) drawing into a framebuffer whose colour buffer is an RGBA8 renderbuffer. It stands in
// for the device's drawing layer, double-buffered as a window surface is: the view draws into the back
// buffer, `present` makes it the shown (front) buffer and draws on into the other one, whose contents
// are then undefined (as after eglSwapBuffers). Presenting copies nothing and reads nothing back.
// Whoever looks at the screen (a snapshot, a compositor of the device's screen, a desktop window) asks
// for the shown picture with `currentPicture`: it is read back then, once per presented picture, into a
// buffer kept from one request to the next, with its rows bottom-up as OpenGL keeps them.
// Threads: one thread at a time, the one on which the context is current (the main thread in the
// application). No locks: EGL binds the context to that thread.

#include <cstdint>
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

  // Reallocates the colour buffers for a new size (their contents become undefined, nothing is shown
  // until the next present) and sets the viewport to cover them. The size they have already keeps
  // the buffers and the shown picture. A size of 0 gives an empty surface on which drawing does nothing. False when the size is negative
  // or above the implementation's limit. The context must be current.
  bool resize(int width, int height, std::string* error);
  int width() const { return m_width; }
  int height() const { return m_height; }

  // The GL renderer's name, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)". The context must be current.
  std::string rendererName() const;

  // What the back buffer holds now, after the drawing so far has finished, rows top to bottom. For
  // checks of what was drawn; it allocates. The context must be current.
  RgbaImage readPixels() const;
  // Shows what was drawn: the back buffer becomes the shown picture and drawing goes on into the other
  // buffer, whose contents are undefined until drawn. Nothing is copied or read. The context must be
  // current.
  void present();
  // How many pictures were presented so far (never goes back): a caller that keeps what it looked at
  // skips the request while this and the size are unchanged.
  uint64_t presentCount() const { return m_presentCount; }
  // The shown picture (empty before the first present and after a resize to a new size), read back from the front
  // buffer the first time it is asked for after a present, into a buffer that this context keeps;
  // rows bottom-up (the image says so). The reference stays valid until the next present, resize or
  // request. The context must be current.
  const RgbaImage& currentPicture();
  // Writes the shown picture as an opaque PNG, upright (the view's layer is opaque). False, with a
  // reason, when nothing was presented or the file cannot be written. The context must be current.
  bool snapshot(const std::string& path, std::string* error);

 private:
  GlContext() = default;
  bool initialise(int width, int height, std::string* error);
  void deleteFrontBuffer();
  // Reads the whole colour buffer of `framebuffer` into `image` (bottom-up, storage reused); leaves
  // the back buffer bound.
  void readBack(unsigned framebuffer, RgbaImage& image) const;

  void* m_display = nullptr;  // EGLDisplay, shared by every context of the process
  void* m_context = nullptr;  // EGLContext
  // The back buffer, bound while drawing, and the front buffer, the shown picture; present swaps them.
  unsigned m_framebuffer = 0;
  unsigned m_renderbuffer = 0;
  unsigned m_frontFramebuffer = 0;
  unsigned m_frontRenderbuffer = 0;
  int m_width = 0;
  int m_height = 0;
  bool m_shown = false;  // the front buffer holds a presented picture
  uint64_t m_presentCount = 0;
  uint64_t m_readBackCount = 0;  // the present whose picture m_picture holds; 0: none
  RgbaImage m_picture;           // the read-back buffer, kept across requests
};

}  // namespace farview::device
