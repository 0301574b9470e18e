#pragma once
// The drawing interface of the view: takes a decoded picture's planes, keeps them on the graphics
// processor, draws them as one textured quad placed by a translate/scale transform in the viewport's
// unit square (origin bottom-left, x right, y up, 1 = the full width or height), and draws the loupe
// over the point being touched.
// Threads: main thread only, with the view's GL context current, inside the view's display tick (which
// holds the display data lock while drawFrame reads the planes). No locks of its own.

#include <cstdint>

namespace Tessera {

// The planes of one planar YUV 4:2:0 picture as the renderer reads them: Y, U and V, each with the
// number of bytes from one row to the next.
struct FramePlanes {
  const uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int lineSize[3] = {0, 0, 0};
};

// Places a unit quad in the viewport's unit square: a corner (x, y) of the quad lands on
// (x * scaleX + translateX, y * scaleY + translateY).
struct QuadTransform {
  float translateX = 0.0f;
  float translateY = 0.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
};

class Renderer {
 public:
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  virtual ~Renderer() = default;

  // True when the renderer draws planar YUV pictures (else it wants 32-bit RGB).
  virtual bool supportsYuv() = 0;
  // The drawing surface's size in pixels and its pixels per view point.
  virtual void setViewport(int width, int height, float scale);
  // Makes the textures for pictures stored textureWidth bytes a row (the luma line size on the YUV
  // path) and height rows, of which the first pictureWidth columns are the picture; the rest of each
  // row is padding that is never shown. Does nothing when nothing changed.
  // Requires 0 < pictureWidth <= textureWidth and height > 0.
  virtual void prepare(int textureWidth, int height, int pictureWidth) = 0;
  // Clears the surface to transparent black.
  virtual void clear() = 0;
  // Uploads the planes when given (null: draw what is already on the graphics processor), then draws
  // the picture with the current transform. True when a picture was drawn.
  virtual bool drawFrame(const FramePlanes* planes) = 0;
  // Draws the loupe for the view point (x, y), measured from the top-left corner.
  virtual void drawLoupe(float x, float y) = 0;
  // Waits until the graphics processor has finished everything drawn so far.
  virtual void finish() = 0;

  // The frame transform; the new values take effect at the next drawFrame.
  virtual float translateX() = 0;
  virtual void setTranslateX(float value) = 0;
  virtual float translateY() = 0;
  virtual void setTranslateY(float value) = 0;
  virtual float scaleX() = 0;
  virtual void setScaleX(float value) = 0;
  virtual float scaleY() = 0;
  virtual void setScaleY(float value) = 0;

  int viewportWidth() const { return m_viewportWidth; }
  int viewportHeight() const { return m_viewportHeight; }
  float viewportScale() const { return m_scale; }

 protected:
  int m_viewportWidth = 0;   // pixels
  int m_viewportHeight = 0;  // pixels
  float m_scale = 1.0f;      // pixels per view point
};

}  // namespace Tessera
