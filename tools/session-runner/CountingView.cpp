#include "tools/session-runner/CountingView.h"

#include <cmath>

#include "binding/MainThread.h"
#include "binding/PlatformiOS.h"
#include "binding/ViewiOS.h"
#include "device/canvas/BitmapCanvas.h"
#include "device/gl/GlContext.h"
#include "device/runloop/DisplayLink.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Bundle.h"
#include "engine/view/ES2Renderer.h"

namespace farview::runner {

// The view's renderer, counting the pictures it is given to upload (the view core reports each one
// displayed to the server).
class CountingView::CountingRenderer : public Tessera::ES2Renderer {
 public:
  CountingRenderer(Tessera::Platform* platform, const Tessera::GLRendererInitData& data, uint64_t& uploads)
      : ES2Renderer(platform, data), m_uploads(uploads) {}
  bool drawFrame(const Tessera::FramePlanes* planes) override {
    if (planes != nullptr) ++m_uploads;
    return ES2Renderer::drawFrame(planes);
  }

 private:
  uint64_t& m_uploads;
};

std::shared_ptr<CountingView> CountingView::make(float width, float height, std::string* error) {
  std::shared_ptr<CountingView> view = TesseraView::create<CountingView>(device::Rect(0, 0, width, height));
  if (view->supportsYuv()) {
    if (view->cppView().glContext() == nullptr) {
      *error = "no OpenGL ES 2 context could be made";
      return nullptr;
    }
    if (!view->countDisplays(error)) return nullptr;
    return view;
  }
  const double scale = view->contentScaleFactor();
  view->m_store = std::make_unique<device::BitmapCanvas>(static_cast<int>(std::lround(width * scale)),
                                                         static_cast<int>(std::lround(height * scale)));
  // Black until a picture covers it, as a cleared OpenGL surface (the view is opaque).
  view->m_store->setFillColor(device::Color::black());
  view->m_store->fillRect(device::Rect(0, 0, view->m_store->pixelWidth(), view->m_store->pixelHeight()));
  return view;
}

CountingView::~CountingView() = default;

bool CountingView::countDisplays(std::string* error) {
  Tessera::PlatformiOS& platform = Tessera::PlatformiOS::instance();
  Tessera::RendererInputs inputs(platform.bundle());
  if (inputs.data.vertexShader.empty() || inputs.data.fragmentShader.empty() ||
      inputs.data.loupeFragmentShader.empty()) {
    *error = "no shaders in " + platform.bundle().folder().string();
    return false;
  }
  Tessera::ViewiOS& core = cppView();
  core.glContext()->makeCurrent();
  // The same pacing as the renderer it replaces: the display link's.
  const double interval = d().displayLink->duration() * d().displayLink->frameInterval();
  core.destroyRenderer();
  auto* renderer = new CountingRenderer(&platform, inputs.data, m_framesUploaded);
  core.setRenderer(renderer, interval);
  Tessera::glResetContext(core);
  // The driver's first-draw work is done now, not on the stream's first picture, whose late tick would
  // leave the pictures decoded meanwhile to be replaced unshown.
  renderer->warmUp();
  return true;
}

void CountingView::refresh() {
  // The decoder thread refreshes after each picture it published; the main thread after the
  // handshake and each viewport.
  if (!Tessera::isMainThread()) ++m_framesDecoded;
  TesseraView::refresh();
  if (m_store == nullptr || m_passPosted.exchange(true)) return;
  // One pass for the refreshes until it runs; it holds the view weakly, so a view let go meanwhile is
  // never drawn (nor let go on the loop's behalf).
  std::weak_ptr<Responder> weak = weak_from_this();
  d().loop.post([weak] {
    if (auto view = weak.lock()) static_cast<CountingView&>(*view).displayOnCanvas();
  });
}

void CountingView::displayOnCanvas() {
  m_passPosted = false;
  setNeedsDisplay();
  cairo_t* cairo = m_store->cairo();
  cairo_save(cairo);
  cairo_identity_matrix(cairo);  // the store's pixels: memory row 0 at the top, y down
  const uint64_t passesBefore = d().canvasFramesDisplayed;
  {
    device::Canvas canvas(cairo, bounds().size, contentScaleFactor());
    displayIfNeeded(&canvas);
  }
  cairo_restore(cairo);
  // A pass that drew the picture the last one drew shows nothing new.
  if (d().canvasFramesDisplayed != passesBefore && d().lastFrame != m_lastDrawn) {
    m_lastDrawn = d().lastFrame;
    ++m_picturesDrawn;
  }
}

uint64_t CountingView::framesDisplayed() const { return m_store != nullptr ? m_picturesDrawn : m_framesUploaded; }

int CountingView::pixelWidth() const {
  return m_store != nullptr ? m_store->pixelWidth() : cppView().glContext()->width();
}

int CountingView::pixelHeight() const {
  return m_store != nullptr ? m_store->pixelHeight() : cppView().glContext()->height();
}

bool CountingView::snapshot(const std::string& path, std::string* error) const {
  if (m_store != nullptr) {
    if (m_picturesDrawn == 0) {
      *error = "no picture was shown";
      return false;
    }
    return device::savePng(m_store->toRgba(), path, error);
  }
  device::GlContext& context = *cppView().glContext();
  context.makeCurrent();
  return context.snapshot(path, error);
}

}  // namespace farview::runner
