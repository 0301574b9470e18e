#pragma once
// The session runner's remote view: the application's TesseraView on either of its paths, counting the
// pictures the decoder published while the view was attached (each refresh from the decoder thread)
// and those it displayed, and writing the last shown picture on request. A picture drawn on several
// passes (the canvas redraws the last one for a new viewport or the handshake, reporting each pass to
// the server) counts once: it is one picture shown.
// - OpenGL ES 2 (the device has it): the view draws on the device's headless context at each display
//   link tick; its renderer is replaced by one that counts the pictures it uploads.
// - The canvas: the view is in no window, so the runner is its screen: each refresh asks for one pass
//   on the main loop (refreshes that come meanwhile share it), which draws the view into a store of its
//   pixel size, as the device's screen draws a view that draws.
// Threads: main thread, except `refresh`, which the decoder thread calls; the decoded count and the
// pass flag are atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "binding/TesseraView.h"

namespace farview::device {
class BitmapCanvas;
}

namespace farview::runner {

class CountingView : public TesseraView {
 public:
  // A view of width x height points on the path the platform gives; null, with a reason, when it
  // cannot be made.
  static std::shared_ptr<CountingView> make(float width, float height, std::string* error);
  ~CountingView() override;

  void refresh() override;

  uint64_t framesDecoded() const { return m_framesDecoded.load(); }
  uint64_t framesDisplayed() const;
  // The drawing surface's size in pixels.
  int pixelWidth() const;
  int pixelHeight() const;
  // Writes the last shown picture; false, with a reason, when nothing was shown or the file cannot be
  // written.
  bool snapshot(const std::string& path, std::string* error) const;

 protected:
  using TesseraView::TesseraView;

 private:
  class CountingRenderer;
  // Replaces the view's renderer by one that counts what it uploads; false, with a reason, when the
  // bundle has no shaders.
  bool countDisplays(std::string* error);
  // The canvas path's pass (main thread): draws the view into its store.
  void displayOnCanvas();

  std::atomic<uint64_t> m_framesDecoded{0};
  uint64_t m_framesUploaded = 0;  // OpenGL ES 2 path; main thread
  // Canvas path, main thread: the distinct pictures its passes drew, and the last of them.
  uint64_t m_picturesDrawn = 0;
  std::optional<TesseraViewPrivateData::FrameKey> m_lastDrawn;
  std::unique_ptr<device::BitmapCanvas> m_store;  // canvas path: the view's pixels; main thread
  std::atomic<bool> m_passPosted{false};          // canvas path: a pass is on its way to the main loop
};

}  // namespace farview::runner
