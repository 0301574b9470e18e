#pragma once
// Where the device's screen lies in a window of any size: turned so that the interface's top is up,
// scaled to fit (aspect kept), centred on whole pixels, the rest of the window a black border. It maps
// both ways: a window position to the screen's points (what a click touches) and screen points to the
// window's pixels (what a change of the screen redraws), and gives the sizes a window may take.
// Window positions are pixels with (0, 0) at the top-left corner of the window's first pixel: the
// centre of pixel (i, j) is (i + 0.5, j + 0.5). Screen points are the portrait screen's (never turned).
// Threads: a plain value.

#include "device/ui/Geometry.h"

namespace farview::device {

// A rectangle of whole pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
  bool isEmpty() const { return width <= 0 || height <= 0; }
};

class ScreenFit {
 public:
  // The screen of `screenPoints` (portrait) at `scale` pixels a point, turned by `turns` (the
  // interface's quarter turns), in a window of `windowWidth` x `windowHeight` pixels.
  ScreenFit(Size screenPoints, double scale, QuarterTurns turns, int windowWidth, int windowHeight);

  // Window pixels per pixel of the screen.
  double zoom() const { return m_zoom; }
  QuarterTurns turns() const { return m_turns; }
  int windowWidth() const { return m_windowWidth; }
  int windowHeight() const { return m_windowHeight; }
  // The screen's picture in the window (its top-left corner on a whole pixel).
  Rect picture() const { return m_picture; }

  // The screen point (portrait points) at a window position, and back.
  Point screenPoint(Point window) const;
  Point windowPoint(Point screen) const;
  // The screen point under the centre of window pixel (x, y); none when that pixel is in the border.
  bool screenPointOfPixel(int x, int y, Point* point) const;
  // The window pixels that show a region of the screen (points) after `marginPixels` screen pixels
  // around it are added (what a scaling filter reads beyond a pixel), rounded outward and cut to the
  // picture.
  PixelRect windowPixels(const Rect& screen, double marginPixels) const;
  // Window position -> screen pixel (the screen's own pixels, portrait): what a picture of the screen
  // is drawn through.
  AffineTransform screenPixelsOfWindow() const;

  // The size, in whole pixels, of the largest picture of `picture` pixels with its aspect kept that
  // fits in `area`, at most `maxZoom` times its own size (and at least one pixel a side).
  static Size fitted(Size picture, Size area, double maxZoom);

 private:
  Size m_screen;   // points, portrait
  double m_scale;  // pixels a point
  QuarterTurns m_turns;
  int m_windowWidth;
  int m_windowHeight;
  double m_zoom;   // window pixels a screen pixel
  Rect m_picture;
};

}  // namespace farview::device
