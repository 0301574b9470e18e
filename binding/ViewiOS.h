#pragma once
// The view core as the device makes it: the engine's View over a TesseraView, with the OpenGL ES 2
// context of the view's layer when the view draws with OpenGL ES 2. The context stands in for the
// layer's drawable together with its framebuffer and colour renderbuffer (the context keeps both; its
// colour buffer gets its storage from the view's layer). The GL functions below make, resize and end
// that context; `Image` hands bundle pictures to the renderer.
// Threads: main thread only, like the view it belongs to. No locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/view/GLRendererInitData.h"
#include "engine/view/View.h"

namespace farview::device {
class Bundle;
class GlContext;
}  // namespace farview::device

class TesseraPageInfo;
class TesseraView;

namespace Tessera {

class Platform;

class ViewiOS : public View {
 public:
  // A bundle picture as the renderer wants it: width x height x 4 bytes, R, G, B, A premultiplied, the
  // picture's top row first. A missing or undecodable picture is 0 x 0 without pixels.
  class Image : public GLRendererInitData::Image {
   public:
    Image(farview::device::Bundle& bundle, const std::string& name);
    int width() override { return m_width; }
    int height() override { return m_height; }
    const uint8_t* pixels() override { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    // Lets the pixels go once the renderer has copied them.
    void freePixels() { std::vector<uint8_t>().swap(m_pixels); }

   private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
  };

  ViewiOS(Platform* platform, TesseraView* view);
  // Ends a context that is still there; the renderer must be gone (the TesseraView destroys it first).
  ~ViewiOS() override;

  // The view's bounds in points; 0 without a view.
  float width() override;
  float height() override;
  // OpenGL ES 2: the colour buffer follows the layer's new size; with the background: a new one.
  void resetSurface() override;
  bool showBackground() override;
  void hideBackground() override;
  // Keep the page's TesseraPageInfo alive while the engine holds the page (once per retain).
  void retainPageInfo(PageInfo* page) override;
  void releasePageInfo(PageInfo* page) override;

  TesseraView* view() const { return m_view; }
  farview::device::GlContext* glContext() const { return m_glContext.get(); }

  // Makes the context (none may exist yet) and its colour buffer from the view's layer. False, with no
  // context left, when it cannot be made or made current.
  friend bool glInit(ViewiOS& view);
  // Allocates the colour buffer from the layer (bounds x contents scale) and sets the viewport, and the
  // renderer's when there is one. The context must exist and be current.
  friend void glResetContext(ViewiOS& view);
  // Ends the context (it must exist): the layer forgets it, nothing is current afterwards.
  friend void glTerm(ViewiOS& view);

 private:
  TesseraView* const m_view;  // owns this record through its private data
  std::unique_ptr<farview::device::GlContext> m_glContext;  // null when none
  std::vector<std::shared_ptr<TesseraPageInfo>> m_retainedPages;  // one entry per retain
};

// What the OpenGL ES 2 renderer is made from, read from a bundle: the pictures "square_loupe.png" and
// "square_loupe_mask.png" and the shader sources "vertex.glsl", "fragment.glsl" and
// "loupe_fragment.glsl" (missing ones read as 0 x 0 pictures and empty sources). `data` points into
// this object, which must outlive the renderer's construction.
struct RendererInputs {
  explicit RendererInputs(farview::device::Bundle& bundle);
  RendererInputs(const RendererInputs&) = delete;
  RendererInputs& operator=(const RendererInputs&) = delete;

  ViewiOS::Image loupe;
  ViewiOS::Image loupeMask;
  GLRendererInitData data;
};

bool glInit(ViewiOS& view);
void glResetContext(ViewiOS& view);
void glTerm(ViewiOS& view);

// The whole text of the bundle resource "base.extension"; "" when it is missing or unreadable. The name
// must have exactly one ".".
std::string readGlslFile(farview::device::Bundle& bundle, const std::string& name);

}  // namespace Tessera
