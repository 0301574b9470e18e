#pragma once
// The session runner's view: the engine's view core on the device's headless OpenGL ES 2 context,
// drawn by the OpenGL ES 2 renderer (shaders and loupe images from the application's resources) at
// display ticks on the main loop. A tick draws only when there is something new to show: a refresh
// was asked for since the last drawing tick (the decoder asks after each picture it publishes), or
// what the view core places the picture by changed (page geometry, loupe, a size change). Otherwise
// it draws nothing and reads nothing. The headless screen has no refresh of its own to wait for: a
// refresh posts a tick at once (one at a time), so that each published picture is drawn as soon as
// the main loop gets to it; a 60 Hz display link ticks besides, for what changes without a refresh.
// What a tick draws is presented as the screen would show it; the shown picture is read back only
// when asked for (a snapshot).
// Threads: main thread only (the context is current there), except setNeedsDisplay, which any thread
// may call; it bumps an atomic counter and posts to the main loop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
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
  // One display tick: when something is new, draws, and presents when the view core says so.
  void tick();
  // Asks for a drawing tick (any thread): a tick is posted to the main loop unless one is pending.
  void setNeedsDisplay();

  // Pictures uploaded, each then reported displayed.
  uint64_t framesDisplayed() const { return m_framesDisplayed; }
  // Writes the last presented picture; false, with a reason, when nothing was presented or the file
  // cannot be written.
  bool snapshot(const std::string& path, std::string* error) const;

 private:
  class CountingRenderer;
  // What the view core places and draws the picture by, apart from the picture itself.
  struct Scene {
    float srcX, srcY, srcWidth, clientOffsetX, clientOffsetY, scale;
    float loupeX, loupeY;
    bool loupeEnabled, rendering, hasPage;
    const void* client;
    bool operator==(const Scene&) const = default;
  };
  RunnerView(Tessera::Platform& platform, device::MainLoop& loop, float width, float height);
  Scene scene() const;

  Tessera::Platform& m_platform;
  device::MainLoop& m_loop;
  const float m_width;
  const float m_height;
  std::unique_ptr<device::GlContext> m_context;
  std::shared_ptr<device::DisplayLink> m_displayLink;
  uint64_t m_framesDisplayed = 0;
  uint64_t m_clears = 0;  // counted by the renderer: every tick that draws clears first
  std::atomic<uint64_t> m_displayRequests{0};
  std::atomic<bool> m_tickPosted{false};  // a tick posted by setNeedsDisplay has not run yet
  // Cleared by the destructor on the main thread; a posted tick checks it there.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  uint64_t m_requestsDrawn = 0;  // m_displayRequests as the last drawing tick found it
  std::optional<Scene> m_sceneDrawn;  // none before the first drawing tick
};

}  // namespace farview::runner
