#pragma once
// The platform-independent core of the view that shows the remote page. It owns the renderer, knows
// its controller (and through it the session client), points at the geometry of the page being shown,
// and keeps the top-window index, the loupe state and the frame pacing. Once per display tick the
// platform view calls invokeRenderer, which decides whether the tick draws, locks the published
// picture, places it by the page geometry, uploads a new picture, draws it and the loupe, and reports
// the picture displayed. A platform view derives from it and supplies the view's size, the surface
// reset and the placeholder background.
// Threads: main thread only. The picture is shared with the decoder thread only between
// client_lock_display_data and client_unlock_display_data (the session client's display mutex, and
// the decoder's current frame held for the display), which a drawing tick holds across the whole
// upload and draw; the decoder meanwhile decodes and publishes into the pool's other frames.

#include <cstdint>

#include "engine/session/ClientHandle.h"
#include "engine/view/FramePacing.h"
#include "engine/view/TopWindowTracker.h"

namespace Tessera {

class Controller;
class PageInfo;
class Platform;
class Renderer;

class View {
 public:
  explicit View(Platform* platform);
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  // The renderer must have been destroyed first (destroyRenderer).
  virtual ~View();

  // View size in points.
  virtual float width() = 0;
  virtual float height() = 0;
  // Rebuilds the drawing surface after a size change.
  virtual void resetSurface() = 0;
  // Shows the placeholder image; true when it is now shown.
  virtual bool showBackground() = 0;
  virtual void hideBackground() = 0;
  // Keep alive and release the platform object that holds a page record (the engine calls neither).
  virtual void retainPageInfo(PageInfo* page) = 0;
  virtual void releasePageInfo(PageInfo* page) = 0;

  // Set by the controller that drives this view; null detaches. A second controller while one is set
  // is a programming error.
  void setController(Controller* controller);
  Controller* controller() const { return m_controller; }
  // The session client of the controller's connection, or null.
  ClientHandle getClient() const;

  // The renderer's answer, false without a renderer.
  bool supportsYuv() const;
  // Takes ownership of the renderer (none may be set) and paces the ticks at `interval` seconds
  // (0: every tick draws).
  void setRenderer(Renderer* renderer, double interval);
  void destroyRenderer();
  bool hasRenderer() const { return m_renderer != nullptr; }
  Renderer* renderer() const { return m_renderer; }
  // The drawing surface in pixels and pixels per point; the renderer must exist.
  void setViewport(int width, int height, float scale);

  // One display tick; true when the platform view should present what was drawn. The renderer must
  // exist.
  bool invokeRenderer();

  // True when the last drawing tick showed a picture of `client` (not a cleared surface), placed with
  // the page geometry set now.
  bool showsPictureOf(ClientHandle client) const {
    return m_renderedFrame != kNoFrame && m_renderedClient == client && m_renderedPage == m_page;
  }

  void resetTopWindow() { m_topWindow.reset(); }
  // Reports a changed top window of the current picture through platform_top_window_changed.
  void updateTopWindow();
  int topWindow() const { return m_topWindow.index(); }

  // View size in pixels: points times the platform's scale factor.
  float pixelWidth();
  float pixelHeight();

  // Paused rendering ticks draw nothing; switched by the platform view.
  void setRendering(bool rendering) { m_rendering = rendering; }
  bool isRendering() const { return m_rendering; }

  // Set by the controller when the view's size changed: the next tick rebuilds the surface first.
  void setResetFlag(bool reset) { m_reset = reset; }
  bool resetFlag() const { return m_reset; }
  // The geometry of the page being shown (not owned); set by the controller.
  void setPageInfo(PageInfo* page) { m_page = page; }
  PageInfo* pageInfo() const { return m_page; }

  // The loupe, in view points from the top-left corner; written directly by the controller.
  float loupeX = 0.0f;
  float loupeY = 0.0f;
  bool loupeEnabled = false;

 private:
  static constexpr uint32_t kNoFrame = UINT32_MAX;

  // The part of a tick that holds a picture; the display data is locked around it.
  bool drawLockedFrame(ClientHandle client, uint8_t* const* planes);

  bool m_reset = false;
  Platform* m_platform;
  Controller* m_controller = nullptr;
  PageInfo* m_page = nullptr;
  TopWindowTracker m_topWindow;
  Renderer* m_renderer = nullptr;  // owned
  // Number of the picture last uploaded, and the client it came from: a new session's decoder numbers
  // its pictures from 0 again.
  uint32_t m_renderedFrame = kNoFrame;
  ClientHandle m_renderedClient = nullptr;
  const PageInfo* m_renderedPage = nullptr;  // the page geometry the last picture was placed with
  FramePacing m_pacing;
  bool m_rendering = true;
};

}  // namespace Tessera
