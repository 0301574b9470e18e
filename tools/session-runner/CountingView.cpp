#include "tools/session-runner/CountingView.h"

#include "binding/MainThread.h"
#include "binding/PlatformiOS.h"
#include "device/gl/GlContext.h"
#include "device/runloop/DisplayLink.h"
#include "device/ui/Bundle.h"
#include "engine/view/ES2Renderer.h"
#include "binding/ViewiOS.h"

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
  if (!view->supportsYuv() || view->cppView().glContext() == nullptr) {
    *error = "no OpenGL ES 2 context could be made";
    return nullptr;
  }
  if (!view->countDisplays(error)) return nullptr;
  return view;
}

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
  auto* renderer = new CountingRenderer(&platform, inputs.data, m_framesDisplayed);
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
}

int CountingView::pixelWidth() const { return cppView().glContext()->width(); }

int CountingView::pixelHeight() const { return cppView().glContext()->height(); }

bool CountingView::snapshot(const std::string& path, std::string* error) const {
  device::GlContext& context = *cppView().glContext();
  context.makeCurrent();
  return context.snapshot(path, error);
}

}  // namespace farview::runner
