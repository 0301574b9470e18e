#include "binding/TesseraView.h"

#include <GLES2/gl2.h>

#include "binding/CanvasFrameLayout.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraPageInfo.h"
#include "device/canvas/Canvas.h"
#include "device/gl/GlContext.h"
#include "device/runloop/DisplayLink.h"
#include "device/ui/Bundle.h"
#include "device/ui/ImageView.h"
#include "engine/platform/Base.h"
#include "engine/session/client.h"
#include "engine/view/ES2Renderer.h"

using farview::device::Canvas;
using farview::device::ImageRef;
using farview::device::Rect;

farview::device::Layer::Kind TesseraView::layerClass() {
  return Tessera::PlatformiOS::instance().supportsGles2() ? farview::device::Layer::Kind::OpenGl
                                                          : farview::device::Layer::Kind::Plain;
}

TesseraView::TesseraView(Rect frame) : View(frame, layerClass()) {}

void TesseraView::initInternal() {
  Tessera::PlatformiOS& platform = Tessera::PlatformiOS::instance();
  _private = std::make_unique<TesseraViewPrivateData>(&platform, this, platform.mainLoop());
  // The old content stays until a pass paints over it (a pass without a picture paints nothing).
  setClearsBeforeDrawing(false);
  setOpaque(true);
  if (platform.settings().profile.screenScale == 2.0) setContentScaleFactor(2.0);
  // Pinches need every finger.
  setMultipleTouchEnabled(true);
  if (platform.supportsGles2() && layer().kind() == farview::device::Layer::Kind::OpenGl && initGles2()) return;
  // Without OpenGL ES 2 (or its context) the canvas draws, on the same layer.
  initCanvas();
}

bool TesseraView::initGles2() {
  TesseraViewPrivateData& d = *_private;
  if (!Tessera::glInit(d.cppView)) return false;
  std::weak_ptr<Responder> weak = weak_from_this();
  d.displayLink = farview::device::DisplayLink::create(d.loop, [weak](farview::device::DisplayLink&) {
    if (auto view = weak.lock()) static_cast<TesseraView&>(*view).render();
  });
  d.displayLink->setFrameInterval(1);
  // The renderer copies the pictures while it is made; they go with this scope.
  Tessera::RendererInputs inputs(Tessera::PlatformiOS::instance().bundle());
  d.cppView.setRenderer(new Tessera::ES2Renderer(&Tessera::PlatformiOS::instance(), inputs.data),
                        d.displayLink->duration() * d.displayLink->frameInterval());
  // The renderer learns the surface it draws on now, not only at the first size change.
  Tessera::glResetContext(d.cppView);
  return true;
}

void TesseraView::initCanvas() {
  TesseraViewPrivateData& d = *_private;
  farview::device::Bundle& bundle = Tessera::PlatformiOS::instance().bundle();
  d.loupeMask = farview::device::ImageMask::fromImage(bundle.imageNamed("loupemask.png"));
  d.loupeImage = bundle.imageNamed("loupe.png");
  d.canvasPath = true;
}

TesseraView::~TesseraView() {
  if (_private == nullptr) return;
  TesseraViewPrivateData& d = *_private;
  // No tick may reach the view from here on.
  if (d.displayLink != nullptr) d.displayLink->invalidate();
  if (d.cppView.hasRenderer()) {
    // The renderer deletes its GL objects in its own context.
    if (farview::device::GlContext* context = d.cppView.glContext()) context->makeCurrent();
    d.cppView.destroyRenderer();
    if (d.cppView.glContext() != nullptr) Tessera::glTerm(d.cppView);
  }
  d.loupeImage.reset();
  d.loupeMask.reset();
  d.frameImage.reset();
  d.backgroundImageView.reset();
  // The view core's destructor ends a context that is still there.
  _private.reset();
}

TesseraViewPrivateData& TesseraView::d() const {
  TESSERA_ASSERT(_private != nullptr);
  return *_private;
}

Tessera::ViewiOS& TesseraView::cppView() const { return d().cppView; }

std::string TesseraView::launchImageName() const {
  const auto file = Tessera::PlatformiOS::instance().bundle().infoString("UILaunchImageFile");
  return file ? *file + "-Landscape.png" : "";
}

void TesseraView::refresh() {
  // Any thread: only the two atomics are read, and the redraw holds the view weakly.
  TesseraViewPrivateData& d = *_private;
  if (d.rendering && d.canvasPath) setNeedsDisplayFromAnyThread(d.loop);
}

void TesseraView::didMoveToSuperview() {
  if (_private != nullptr && displayBG()) cppView().showBackground();
}

void TesseraView::render() {
  Tessera::ViewiOS& view = cppView();
  TESSERA_ASSERT(view.supportsYuv());
  farview::device::GlContext* context = TESSERA_NON_NULL(view.glContext());
  const bool current = context->makeCurrent();
  TESSERA_ASSERT(current);
  if (view.invokeRenderer()) context->present();
}

bool TesseraView::drawsContent() const { return _private != nullptr && _private->canvasPath; }

void TesseraView::draw(Canvas& canvas, const Rect&) {
  Tessera::ViewiOS& view = cppView();
  if (view.resetFlag()) {
    view.resetSurface();
    view.setResetFlag(false);
  }
  const ClientHandle client = view.getClient();
  if (view.supportsYuv() || !client_exists(client)) return;
  uint8_t** planes = client_lock_display_data(client);
  if (planes == nullptr || planes[0] == nullptr) {
    view.showBackground();
    view.resetTopWindow();
    client_unlock_display_data(client);
    return;
  }
  drawFrame(canvas, client, planes[0]);
  client_unlock_display_data(client);
}

void TesseraView::drawFrame(Canvas& canvas, ClientHandle client, uint8_t* rgb) {
  TesseraViewPrivateData& d = *_private;
  Tessera::ViewiOS& view = d.cppView;
  view.hideBackground();
  const int frameWidth = client_frame_width(client);
  const int frameHeight = client_frame_height(client);
  const TesseraViewPrivateData::FrameKey key{client, client_frame_count(client), rgb};
  if (d.lastFrame != key) {
    // The picture's own B, G, R, x buffer, valid while the display data stays locked.
    d.lastFrame = key;
    d.frameImage = farview::device::Image::overBgrx(rgb, frameWidth, frameHeight);
    view.updateTopWindow();
  }
  const std::optional<Tessera::CanvasFramePlacement> placement =
      Tessera::placeCanvasFrame(bounds().size.width, client_host_src_x(client), client_host_src_y(client),
                                client_host_src_width(client), frameWidth, currentPage().cppPageInfo());
  if (!placement || d.frameImage == nullptr) return;  // nothing can be placed: nothing drawn
  std::optional<Tessera::CanvasLoupe> loupe;
  if (view.loupeEnabled) loupe = Tessera::placeCanvasLoupe(view.loupeX, view.loupeY, *placement, frameWidth, frameHeight);

  // The view keeps what earlier passes drew: what this one does not cover goes black first, as on the
  // OpenGL ES 2 path, which clears at every tick. Only what earlier passes left there, so that a
  // picture in the place of the last changes nothing outside its own box.
  const double scale = canvas.scale();
  const Rect viewPixels = Rect(0, 0, bounds().size.width * scale, bounds().size.height * scale).integral();
  const Tessera::CanvasPixelCover picture = Tessera::canvasPixelCover(
      Rect(placement->tx, placement->ty, frameWidth * placement->s, frameHeight * placement->s), scale);
  std::vector<Rect> loupeBoxes;
  if (loupe) {
    for (const Rect& box : {loupe->glass, loupe->frame}) {
      const Rect pixels = Tessera::canvasPixelCover(box, scale).outer.intersection(viewPixels);
      if (!pixels.isEmpty()) loupeBoxes.push_back(pixels);
    }
  }
  const std::vector<Rect> black = Tessera::canvasBlackBoxes(d.canvasInk, loupeBoxes, picture.inner, viewPixels);
  if (!black.empty()) {
    canvas.saveState();
    canvas.scaleBy(1 / scale, 1 / scale);  // whole pixels: no blended edges
    canvas.setFillColor(farview::device::Color::black());
    for (const Rect& box : black) canvas.fillRect(box);
    canvas.restoreState();
  }
  d.canvasInk = loupeBoxes;
  if (const Rect shown = picture.outer.intersection(viewPixels); !shown.isEmpty()) d.canvasInk->push_back(shown);

  canvas.saveState();
  canvas.translate(placement->tx, placement->ty);
  canvas.setInterpolation(farview::device::Interpolation::High);
  canvas.scaleBy(placement->s, placement->s);
  // Row 0 (the picture's bottom row) goes to the larger-y edge: the picture shows upright.
  canvas.drawImage(Rect(0, 0, frameWidth, frameHeight), d.frameImage);
  canvas.restoreState();

  if (loupe) {
    const ImageRef masked = farview::device::maskImage(d.frameImage->subImage(loupe->source), d.loupeMask);
    canvas.drawImage(loupe->glass, masked);
    canvas.drawImage(loupe->frame, d.loupeImage);
  }
  client_frame_displayed(client);
  ++d.canvasFramesDisplayed;
  d.drawnPage = view.pageInfo();
}

void TesseraView::startRender() {
  TesseraViewPrivateData& d = *_private;
  if (d.displayLink == nullptr) return;
  if (farview::device::GlContext* context = d.cppView.glContext(); context != nullptr && context->makeCurrent()) {
    Tessera::glResetContext(d.cppView);
  }
  d.displayLink->setPaused(false);
  d.cppView.setRendering(true);
  d.rendering = true;
}

void TesseraView::stopRender() {
  TesseraViewPrivateData& d = *_private;
  if (d.displayLink == nullptr) return;
  d.displayLink->setPaused(true);
  if (farview::device::GlContext* context = d.cppView.glContext(); context != nullptr && context->makeCurrent()) {
    glFinish();
  }
  d.cppView.setRendering(false);
  d.rendering = false;
}

TesseraPageInfo& TesseraView::currentPage() const {
  Tessera::PageInfo* page = cppView().pageInfo();
  TESSERA_ASSERT(page != nullptr);
  auto* record = dynamic_cast<Tessera::PageInfoiOS*>(page);
  TESSERA_ASSERT(record != nullptr && record->owner != nullptr);
  return *record->owner;
}

void TesseraView::setCurrentPage(TesseraPageInfo* page) { cppView().setPageInfo(page ? &page->cppPageInfo() : nullptr); }

bool TesseraView::loupeEnabled() const { return cppView().loupeEnabled; }
void TesseraView::setLoupeEnabled(bool enabled) { cppView().loupeEnabled = enabled; }
float TesseraView::loupeX() const { return cppView().loupeX; }
void TesseraView::setLoupeX(float x) { cppView().loupeX = x; }
float TesseraView::loupeY() const { return cppView().loupeY; }
void TesseraView::setLoupeY(float y) { cppView().loupeY = y; }
bool TesseraView::supportsYuv() const { return cppView().supportsYuv(); }

bool TesseraView::showsPicture() const {
  const ClientHandle client = cppView().getClient();
  if (!client_exists(client)) return false;
  // A picture counts once it was drawn where the page on display places it.
  if (d().canvasPath) {
    return d().lastFrame && d().lastFrame->client == client && d().drawnPage != nullptr &&
           d().drawnPage == cppView().pageInfo();
  }
  return cppView().showsPictureOf(client);
}
