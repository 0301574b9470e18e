#pragma once
// The session runner's remote view: the application's TesseraView on the device's headless OpenGL ES 2
// context, counting the pictures the decoder published while the view was attached (each refresh from
// the decoder thread) and those its renderer uploaded and so displayed, and writing the last presented
// picture on request. The canvas path is not the runner's: without an OpenGL ES 2 context the view is
// refused.
// Threads: main thread, except `refresh`, which the decoder thread calls; the decoded count is atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "binding/TesseraView.h"

namespace farview::runner {

class CountingView : public TesseraView {
 public:
  // A view of width x height points that draws with OpenGL ES 2; null, with a reason, when it cannot.
  static std::shared_ptr<CountingView> make(float width, float height, std::string* error);

  void refresh() override;

  uint64_t framesDecoded() const { return m_framesDecoded.load(); }
  uint64_t framesDisplayed() const { return m_framesDisplayed; }
  // The OpenGL surface's size in pixels.
  int pixelWidth() const;
  int pixelHeight() const;
  // Writes the last presented picture; false, with a reason, when nothing was presented or the file
  // cannot be written.
  bool snapshot(const std::string& path, std::string* error) const;

 protected:
  using TesseraView::TesseraView;

 private:
  class CountingRenderer;
  // Replaces the view's renderer by one that counts what it uploads; false, with a reason, when the
  // bundle has no shaders.
  bool countDisplays(std::string* error);

  std::atomic<uint64_t> m_framesDecoded{0};
  uint64_t m_framesDisplayed = 0;  // main thread
};

}  // namespace farview::runner
