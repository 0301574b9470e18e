#pragma once
// The session runner's view: the engine's view core on the device's headless OpenGL ES 2 context,
// drawn by the OpenGL ES 2 renderer (shaders and loupe images from the application's resources) at
// every tick of a 60 Hz display link on the main loop. What a tick draws is presented as the screen
// would show it, and the last presented picture can be written as a PNG.
// Threads: main thread only (the context is current there); no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/view/View.h"

namespace farview::device {
class DisplayLink;
class GlContext;
class MainLoop;
}  // namespace farview::device

namespace farview::runner {

class RunnerView : public Tessera::View {
 public:
  static constexpr double DISPLAY_INTERVAL = 1.0 / 60;

  // A view of width x height points; its surface has the platform's pixels per point. Null, with a
  // reason, when the context or the renderer's resources (in resourceFolder) are missing.
  static std::unique_ptr<RunnerView> create(Tessera::Platform& platform, device::MainLoop& loop, float width,
                                            float height, const std::string& resourceFolder, std::string* error);
  // Stops the display link, destroys the renderer and then the context.
  ~RunnerView() override;

  float width() override { return m_width; }
  float height() override { return m_height; }
  void resetSurface() override;
  bool showBackground() override { return false; }
  void hideBackground() override {}
  void retainPageInfo(Tessera::PageInfo*) override {}
  void releasePageInfo(Tessera::PageInfo*) override {}

  // Starts and stops the display link.
  void startDisplayLink();
  void stopDisplayLink();
  // One display tick: draws and presents when the view core says so.
  void tick();

  // Pictures uploaded, each then reported displayed.
  uint64_t framesDisplayed() const { return m_framesDisplayed; }
  // Writes the last presented picture; false, with a reason, when nothing was presented or the file
  // cannot be written.
  bool snapshot(const std::string& path, std::string* error) const;

 private:
  class CountingRenderer;
  RunnerView(Tessera::Platform& platform, device::MainLoop& loop, float width, float height);

  Tessera::Platform& m_platform;
  device::MainLoop& m_loop;
  const float m_width;
  const float m_height;
  std::unique_ptr<device::GlContext> m_context;
  std::shared_ptr<device::DisplayLink> m_displayLink;
  uint64_t m_framesDisplayed = 0;
};

}  // namespace farview::runner
