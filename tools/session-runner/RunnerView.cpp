#include "tools/session-runner/RunnerView.h"

#include <cmath>

#include "binding/ViewiOS.h"
#include "device/gl/GlContext.h"
#include "device/ui/Bundle.h"
#include "device/runloop/DisplayLink.h"
#include "device/runloop/MainLoop.h"
#include "engine/platform/Platform.h"
#include "engine/view/ES2Renderer.h"
#include "engine/view/GLRendererInitData.h"
#include "engine/view/PageInfo.h"

namespace farview::runner {
namespace {

int pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }

}  // namespace

// The renderer, counting the pictures it is given to upload (the view core reports each displayed)
// and the ticks that drew (each clears before it draws anything).
class RunnerView::CountingRenderer : public Tessera::ES2Renderer {
 public:
  CountingRenderer(Tessera::Platform* platform, const Tessera::GLRendererInitData& data, uint64_t& uploads,
                   uint64_t& clears)
      : ES2Renderer(platform, data), m_uploads(uploads), m_clears(clears) {}
  bool drawFrame(const Tessera::FramePlanes* planes) override {
    if (planes != nullptr) ++m_uploads;
    return ES2Renderer::drawFrame(planes);
  }
  void clear() override {
    ++m_clears;
    ES2Renderer::clear();
  }

 private:
  uint64_t& m_uploads;
  uint64_t& m_clears;
};

RunnerView::RunnerView(Tessera::Platform& platform, device::MainLoop& loop, float width, float height)
    : View(&platform), m_platform(platform), m_loop(loop), m_width(width), m_height(height) {}

std::unique_ptr<RunnerView> RunnerView::create(Tessera::Platform& platform, device::MainLoop& loop, float width,
                                               float height, const std::string& resourceFolder, std::string* error) {
  std::unique_ptr<RunnerView> view(new RunnerView(platform, loop, width, height));
  const float scale = platform.getScaleFactor();
  view->m_context = device::GlContext::create(pixels(width, scale), pixels(height, scale), error);
  if (view->m_context == nullptr) return nullptr;

  // The view's pictures and shaders as the application's view reads them from its bundle.
  device::Bundle bundle(resourceFolder);
  Tessera::RendererInputs inputs(bundle);
  const Tessera::GLRendererInitData& data = inputs.data;
  if (data.vertexShader.empty() || data.fragmentShader.empty() || data.loupeFragmentShader.empty()) {
    *error = "no shaders in " + resourceFolder;
    return nullptr;
  }
  // No pacing: ticks draw only when something is new, at most once a published picture, so a slow
  // tick is never followed by skipped ones that would leave a picture unshown.
  auto* renderer = new CountingRenderer(&platform, data, view->m_framesDisplayed, view->m_clears);
  view->setRenderer(renderer, 0);
  view->setViewport(view->m_context->width(), view->m_context->height(), scale);
  // The driver's first-draw work is done now, not on the stream's first picture, whose late tick would
  // leave the pictures decoded meanwhile to be replaced unshown.
  renderer->warmUp();
  return view;
}

RunnerView::~RunnerView() {
  *m_alive = false;
  stopDisplayLink();
  if (m_context != nullptr) {
    m_context->makeCurrent();
    // The renderer goes before the view core and before the context its objects live in.
    if (hasRenderer()) destroyRenderer();
    m_context.reset();
  }
}

void RunnerView::resetSurface() {
  // The size is fixed; the surface only needs its viewport again.
  m_context->makeCurrent();
  if (hasRenderer()) setViewport(m_context->width(), m_context->height(), m_platform.getScaleFactor());
}

void RunnerView::startDisplayLink() {
  if (m_displayLink != nullptr) return;
  m_displayLink = device::DisplayLink::create(m_loop, [this](device::DisplayLink&) { tick(); }, 1.0 / DISPLAY_INTERVAL);
}

void RunnerView::stopDisplayLink() {
  if (m_displayLink == nullptr) return;
  m_displayLink->invalidate();
  m_displayLink.reset();
}

RunnerView::Scene RunnerView::scene() const {
  const Tessera::PageInfo* page = pageInfo();
  Scene s{};
  if (page != nullptr) {
    s = {page->srcX, page->srcY, page->srcWidth, page->clientOffsetX, page->clientOffsetY, page->scale,
         0, 0, false, false, true, nullptr};
  }
  s.loupeX = loupeX;
  s.loupeY = loupeY;
  s.loupeEnabled = loupeEnabled;
  s.rendering = isRendering();
  s.client = getClient();
  return s;
}

void RunnerView::setNeedsDisplay() {
  m_displayRequests.fetch_add(1, std::memory_order_release);
  if (m_tickPosted.exchange(true)) return;
  m_loop.post([this, alive = m_alive] {
    if (!*alive) return;
    m_tickPosted = false;
    // Only while the display link runs: the view shows nothing before it starts or after it stops.
    if (m_displayLink != nullptr) tick();
  });
}

void RunnerView::tick() {
  const uint64_t requests = m_displayRequests.load(std::memory_order_acquire);
  const Scene now = scene();
  if (!resetFlag() && requests == m_requestsDrawn && m_sceneDrawn == now) return;
  m_context->makeCurrent();
  const uint64_t clearsBefore = m_clears;
  const bool show = invokeRenderer();
  // A tick that returned before drawing (no session yet, a tick skipped by the pacing) leaves the
  // request standing for the next one.
  if (m_clears != clearsBefore) {
    m_requestsDrawn = requests;
    m_sceneDrawn = now;
  }
  if (show) m_context->present();
}

bool RunnerView::snapshot(const std::string& path, std::string* error) const {
  m_context->makeCurrent();
  return m_context->snapshot(path, error);
}

}  // namespace farview::runner
