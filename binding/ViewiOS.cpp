/*
 * Makes the device side of an engine view: sizes in points, the launch-image background,
 * page-record lifetimes, the OpenGL ES 2 context and the renderer's bundle inputs. The background
 * image view lives in the TesseraView's private data, so resetSurface, showBackground and
 * hideBackground all act on the same one. The context has a fixed order. glInit makes a 1 x 1
 * context, makes it current and then calls glResetContext, which sizes the colour buffer from the
 * layer. resetSurface repeats that resize for a live renderer, and glTerm, or the destructor as a
 * last resort, ends the context.
 */
#include "binding/ViewiOS.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "binding/PlatformiOS.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraView.h"
#include "device/canvas/BitmapCanvas.h"
#include "device/gl/GlContext.h"
#include "device/ui/Bundle.h"
#include "device/ui/ImageView.h"
#include "engine/platform/Base.h"

namespace Tessera {

ViewiOS::Image::Image(farview::device::Bundle& bundle, const std::string& name) {
  const farview::device::ImageRef image = bundle.imageNamed(name);
  // A missing picture keeps the 0 x 0 defaults and empty pixels, so pixels() returns nullptr.
  if (image == nullptr) return;
  // Drawn into a cleared device bitmap covering it whole: R, G, B, A premultiplied, top row first.
  farview::device::BitmapCanvas bitmap(image->pixelWidth(), image->pixelHeight());
  bitmap.drawImage(farview::device::Rect(0, 0, image->pixelWidth(), image->pixelHeight()), image);
  m_width = bitmap.pixelWidth();
  m_height = bitmap.pixelHeight();
  m_pixels = bitmap.pixels();
}

ViewiOS::ViewiOS(Platform* platform, TesseraView* view) : View(platform), m_view(view) {}

ViewiOS::~ViewiOS() {
  // glTerm asserts that a context exists, hence the check; a view that never got one ends nothing.
  if (m_glContext != nullptr) glTerm(*this);
}

float ViewiOS::width() { return m_view != nullptr ? static_cast<float>(m_view->bounds().size.width) : 0.0f; }

float ViewiOS::height() { return m_view != nullptr ? static_cast<float>(m_view->bounds().size.height) : 0.0f; }

void ViewiOS::resetSurface() {
  TESSERA_ASSERT(m_view != nullptr && m_view->_private != nullptr);
  TesseraViewPrivateData& d = *m_view->_private;
  // glResetContext asserts that the context is current, so it must still be current from glInit
  // when the surface is reset.
  if (hasRenderer() && m_glContext != nullptr) glResetContext(*this);
  if (m_view->displayBG()) {
    // The old image view is taken off the hierarchy before it is replaced, so at most one
    // background stays attached.
    if (d.backgroundImageView != nullptr) d.backgroundImageView->removeFromSuperview();
    d.backgroundImageView = std::make_shared<farview::device::ImageView>(
        m_view->frame(), PlatformiOS::instance().bundle().imageNamed(m_view->launchImageName()));
    d.backgroundImageView->setOpaque(true);
    m_view->addSubview(d.backgroundImageView);
  }
}

bool ViewiOS::showBackground() {
  TESSERA_ASSERT(m_view != nullptr && m_view->_private != nullptr);
  TesseraViewPrivateData& d = *m_view->_private;
  // False both when backgrounds are off and when one is already attached, so a repeated call adds
  // no second subview.
  if (!m_view->displayBG() || (d.backgroundImageView != nullptr && d.backgroundImageView->superview() != nullptr)) {
    return false;
  }
  farview::device::View* superview = m_view->superview();
  // Without a superview the frame becomes a default Rect.
  m_view->setFrame(superview != nullptr ? superview->frame() : farview::device::Rect());
  // Made once and then reused by later shows; hideBackground only detaches it.
  if (d.backgroundImageView == nullptr) {
    d.backgroundImageView = std::make_shared<farview::device::ImageView>(
        m_view->frame(), PlatformiOS::instance().bundle().imageNamed(m_view->launchImageName()));
    d.backgroundImageView->setAutoresizingMask(farview::device::autoresizing::kFlexibleWidth |
                                               farview::device::autoresizing::kFlexibleHeight);
    d.backgroundImageView->setOpaque(true);
  }
  m_view->addSubview(d.backgroundImageView);
  return true;
}

void ViewiOS::hideBackground() {
  if (m_view == nullptr || m_view->_private == nullptr) return;
  TesseraViewPrivateData& d = *m_view->_private;
  // Hiding a background that is not attached does nothing; the image view is kept for the next
  // show.
  if (d.backgroundImageView != nullptr && d.backgroundImageView->superview() != nullptr) {
    d.backgroundImageView->removeFromSuperview();
  }
}

void ViewiOS::retainPageInfo(PageInfo* page) {
  // Only a page the binding made has an owner to keep.
  auto* record = dynamic_cast<PageInfoiOS*>(page);
  if (record == nullptr || record->owner == nullptr) return;
  // Each retain adds its own strong reference. shared_from_this needs the owner to be held by a
  // shared_ptr already.
  m_retainedPages.push_back(record->owner->shared_from_this());
}

void ViewiOS::releasePageInfo(PageInfo* page) {
  auto* record = dynamic_cast<PageInfoiOS*>(page);
  if (record == nullptr || record->owner == nullptr) return;
  // Only the first matching entry goes, so each release undoes one retain; a release with no match
  // does nothing.
  auto it = std::find_if(m_retainedPages.begin(), m_retainedPages.end(),
                         [&](const std::shared_ptr<TesseraPageInfo>& held) { return held.get() == record->owner; });
  if (it != m_retainedPages.end()) m_retainedPages.erase(it);
}

RendererInputs::RendererInputs(farview::device::Bundle& bundle)
    : loupe(bundle, "square_loupe.png"), loupeMask(bundle, "square_loupe_mask.png") {
  // `data` points at these members, which is why copying RendererInputs is deleted.
  data.loupeImage = &loupe;
  data.loupeMaskImage = &loupeMask;
  data.vertexShader = readGlslFile(bundle, "vertex.glsl");
  data.fragmentShader = readGlslFile(bundle, "fragment.glsl");
  data.loupeFragmentShader = readGlslFile(bundle, "loupe_fragment.glsl");
}

bool glInit(ViewiOS& view) {
  TESSERA_ASSERT(view.m_glContext == nullptr);
  std::string error;
  // The context starts with the smallest colour buffer; the layer gives it its size right after.
  view.m_glContext = farview::device::GlContext::create(1, 1, &error);
  if (view.m_glContext == nullptr) {
    PlatformiOS::instance().log("OpenGL ES 2 context not made: %s", error.c_str());
    return false;
  }
  if (!view.m_glContext->makeCurrent()) {
    // Dropping a context that could not be made current leaves none behind, so a later glInit
    // passes its assert.
    view.m_glContext.reset();
    return false;
  }
  glResetContext(view);
  return true;
}

void glResetContext(ViewiOS& view) {
  TESSERA_ASSERT(view.m_glContext != nullptr);
  TESSERA_ASSERT(view.m_glContext->isCurrent());
  TesseraView& owner = *TESSERA_NON_NULL(view.m_view);
  owner.allocateGlStorage(*view.m_glContext);
  const int width = view.m_glContext->width();
  const int height = view.m_glContext->height();
  glViewport(0, 0, width, height);
  // The sizes are in pixels once allocateGlStorage has run: a layer 375 points wide at contents
  // scale 3 gives 1125.
  if (view.hasRenderer()) view.setViewport(width, height, static_cast<float>(owner.layer().contentsScale));
}

void glTerm(ViewiOS& view) {
  TESSERA_ASSERT(view.m_glContext != nullptr);
  // Made current first, so the destructor deletes the buffers in their own context.
  const bool current = view.m_glContext->makeCurrent();
  TESSERA_ASSERT(current);
  if (view.m_view != nullptr) view.m_view->layer().forgetContext(view.m_glContext.get());
  // The context's destructor deletes its colour buffers and leaves no context current.
  view.m_glContext.reset();
}

std::string readGlslFile(farview::device::Bundle& bundle, const std::string& name) {
  // The name is split at its only dot: "vertex.glsl" becomes the resource "vertex" with the
  // extension "glsl". A source longer than kMaxShaderBytes or missing gives "".
  const std::size_t dot = name.find('.');
  TESSERA_ASSERT(dot != std::string::npos && name.find('.', dot + 1) == std::string::npos);
  return bundle.contentsOfResource(name.substr(0, dot), name.substr(dot + 1), farview::device::Bundle::kMaxShaderBytes)
      .value_or("");
}

}  // namespace Tessera
