/*
 * Runs the core view's display tick. invokeRenderer first applies a pending surface reset, then
 * stops without drawing when the client is gone, rendering is paused, no page is set or the pacing
 * skips the tick. Otherwise it locks the client's published picture and either clears the surface
 * (nothing published) or passes the picture to drawLockedFrame. drawLockedFrame places the picture
 * by the page geometry, uploads it only when it differs from the last upload, then draws it and
 * the loupe. It reports a new picture displayed only after finish.
 */
#include "engine/view/View.h"

#include <chrono>
#include <optional>

#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"
#include "engine/platform/hooks.h"
#include "engine/session/client.h"
#include "engine/view/Controller.h"
#include "engine/view/FramePlacement.h"
#include "engine/view/PageInfo.h"
#include "engine/view/Renderer.h"

namespace Tessera {

namespace {

// Releases the display data however the tick leaves.
class DisplayDataLock {
 public:
  // The lock is taken on construction even when planes comes back null, and the destructor unlocks
  // in both cases; copying is deleted so one lock is never released twice.
  explicit DisplayDataLock(ClientHandle client) : m_client(client), m_planes(client_lock_display_data(client)) {}
  DisplayDataLock(const DisplayDataLock&) = delete;
  DisplayDataLock& operator=(const DisplayDataLock&) = delete;
  ~DisplayDataLock() { client_unlock_display_data(m_client); }
  uint8_t** planes() const { return m_planes; }

 private:
  ClientHandle m_client;
  uint8_t** m_planes;
};

}  // namespace

View::View(Platform* platform) : m_platform(TESSERA_NON_NULL(platform)) {}

View::~View() { TESSERA_ASSERT(!m_renderer); }

void View::setController(Controller* controller) {
  // Setting the same controller again, or detaching with null, passes; only a different non-null
  // controller while one is set fails the assertion.
  TESSERA_ASSERT(!(m_controller && controller && m_controller != controller));
  m_controller = controller;
}

ClientHandle View::getClient() const { return m_controller != nullptr ? m_controller->getClient() : nullptr; }

bool View::supportsYuv() const { return m_renderer != nullptr && m_renderer->supportsYuv(); }

void View::setRenderer(Renderer* renderer, double interval) {
  TESSERA_ASSERT(!m_renderer);
  m_renderer = renderer;
  m_pacing.reset(interval);
}

void View::destroyRenderer() {
  TESSERA_ASSERT(m_renderer);
  delete m_renderer;
  m_renderer = nullptr;
  // Forgetting the last upload makes the next renderer receive its first picture, since isNew
  // compares against these two fields.
  m_renderedFrame = kNoFrame;
  m_renderedClient = nullptr;
}

void View::setViewport(int width, int height, float scale) {
  TESSERA_ASSERT(m_renderer);
  m_renderer->setViewport(width, height, scale);
}

// For example, a 320-point view with a scale factor of 2 gives 640 pixels.
float View::pixelWidth() { return width() * m_platform->getScaleFactor(); }

float View::pixelHeight() { return height() * m_platform->getScaleFactor(); }

void View::updateTopWindow() {
  if (m_controller == nullptr) {
    return;
  }
  ClientHandle client = getClient();
  if (client == nullptr) {
    return;
  }
  // The platform hook is called only when update returns true.
  if (m_topWindow.update(client_host_top_window(client))) {
    platform_top_window_changed(client, m_topWindow.index());
  }
}

bool View::invokeRenderer() {
  TESSERA_ASSERT(hasRenderer());
  // The reset is consumed before any early return.
  if (m_reset) {
    resetSurface();
    m_reset = false;
  }
  ClientHandle client = getClient();
  if (!client_exists(client) || !m_rendering || m_page == nullptr) {
    return false;
  }
  // A skipped tick returns before taking any lock.
  if (!m_pacing.beginTick()) {
    return false;
  }
  // Only ticks that take the lock are timed, and the timing includes the unlock.
  const auto start = std::chrono::steady_clock::now();
  bool result = true;
  {
    DisplayDataLock display(client);
    // Whether a picture is published decides, not its number: the decoder's first picture is 0.
    if (display.planes() == nullptr) {
      if (!showBackground()) {
        m_renderer->clear();
      }
      m_topWindow.reset();
      m_renderedFrame = kNoFrame;
    } else {
      result = drawLockedFrame(client, display.planes());
    }
  }
  m_pacing.endTick(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return result;
}

bool View::drawLockedFrame(ClientHandle client, uint8_t* const* planes) {
  hideBackground();
  updateTopWindow();

  const int frameWidth = client_frame_width(client);
  const int frameHeight = client_frame_height(client);
  const int lineWidth = client_frame_line_width(client);
  const bool yuv = m_renderer->supportsYuv();
  // With YUV, the texture spans the whole line including padding, and prepare also receives the
  // visible width. For example, lineWidth 1024 and frameWidth 1000 give a 1024-wide texture that
  // shows 1000 columns.
  const int textureWidth = yuv ? lineWidth : frameWidth;
  FrameGeometry geometry;
  geometry.viewWidth = width();
  geometry.viewHeight = height();
  geometry.hostX = client_host_src_x(client);
  geometry.hostY = client_host_src_y(client);
  geometry.hostWidth = client_host_src_width(client);
  geometry.frameWidth = frameWidth;
  geometry.frameHeight = frameHeight;
  const std::optional<QuadTransform> placement = placeFrame(geometry, *m_page);
  // YUV needs all three planes; otherwise only the first plane is checked.
  const bool planesPresent = planes[0] != nullptr && (!yuv || (planes[1] != nullptr && planes[2] != nullptr));
  if (!placement || textureWidth < frameWidth || !planesPresent) {
    // Nothing can be placed (a page, view or picture without width or height): draw nothing.
    m_renderer->clear();
    return true;
  }

  m_renderer->prepare(textureWidth, frameHeight, frameWidth);
  m_renderer->setTranslateX(placement->translateX);
  m_renderer->setTranslateY(placement->translateY);
  m_renderer->setScaleX(placement->scaleX);
  m_renderer->setScaleY(placement->scaleY);

  const uint32_t number = static_cast<uint32_t>(client_frame_count(client));
  m_renderer->clear();
  // Only a picture not uploaded yet goes to the graphics processor. The decoder publishes YUV pictures
  // only when each chroma row is half a luma row.
  const bool isNew = number != m_renderedFrame || client != m_renderedClient;
  FramePlanes upload;
  for (int plane = 0; plane < 3; ++plane) {
    upload.data[plane] = planes[plane];
    // In YUV, lineWidth 1024 gives 1024 for plane 0 and 512 for planes 1 and 2; without YUV, every
    // plane uses lineWidth.
    upload.lineSize[plane] = plane == 0 || !yuv ? lineWidth : lineWidth >> 1;
  }
  // Passing null redraws the picture that is already uploaded.
  const bool result = m_renderer->drawFrame(isNew ? &upload : nullptr);
  m_renderedFrame = number;
  m_renderedClient = client;
  // showsPictureOf compares this page against the one set now.
  m_renderedPage = m_page;
  if (result && loupeEnabled) {
    m_renderer->drawLoupe(loupeX, loupeY);
  }
  // The picture counts as displayed once the graphics processor is done with it.
  m_renderer->finish();
  if (isNew) {
    client_frame_displayed(client);
  }
  return result;
}

}  // namespace Tessera
