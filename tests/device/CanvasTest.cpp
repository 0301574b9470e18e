#include "device/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "device/canvas/BitmapCanvas.h"
#include "device/canvas/PixelFormats.h"
#include "device/canvas/TextLayout.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

// Snapshots go through PNG files in a folder of the test's own.
class CanvasSnapshots : public ::testing::Test {
 protected:
  // Draws on a view canvas of `size` points at `scale` and returns the PNG snapshot read back.
  RgbaImage viewSnapshot(Size size, double scale, const std::function<void(Canvas&)>& draw) {
    const int w = static_cast<int>(std::lround(size.width * scale));
    const int h = static_cast<int>(std::lround(size.height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cairo = cairo_create(surface);
    {
      Canvas canvas(cairo, size, scale);
      draw(canvas);
    }
    EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_status(cairo));
    cairo_destroy(cairo);
    const RgbaImage picture = surfaceToRgba(surface);
    cairo_surface_destroy(surface);
    return throughPng(picture);
  }

  RgbaImage throughPng(const RgbaImage& picture) {
    const std::string path = m_dir.file("snapshot" + std::to_string(m_count++) + ".png");
    std::string error;
    EXPECT_TRUE(savePng(picture, path, &error)) << error;
    RgbaImage loaded;
    EXPECT_TRUE(loadPng(path, &loaded, &error)) << error;
    return loaded;
  }

  farview::test::ScratchDir m_dir;
  int m_count = 0;
};

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult near(const RgbaImage& image, int x, int y, Rgba want, int tolerance = 2) {
  const Rgba got = pixel(image, x, y);
  // Colours of a transparent pixel mean nothing.
  const bool colourMatters = want.a != 0;
  if (std::abs(got.a - want.a) <= tolerance &&
      (!colourMatters || (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                          std::abs(got.b - want.b) <= tolerance))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", "
                                       << got.b << ", " << got.a << "), want (" << want.r << ", " << want.g << ", "
                                       << want.b << ", " << want.a << ")";
}

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// The rounded rectangle of a panel: four quarter arcs with the clockwise flag set.
void roundedRect(Canvas& c, Rect r, double radius) {
  const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  c.moveTo(x, y + radius);
  c.lineTo(x, y + h - radius);
  c.addArc(x + radius, y + h - radius, radius, M_PI, M_PI / 2, true);
  c.lineTo(x + w - radius, y + h);
  c.addArc(x + w - radius, y + h - radius, radius, M_PI / 2, 0, true);
  c.lineTo(x + w, y + radius);
  c.addArc(x + w - radius, y + radius, radius, 0, -M_PI / 2, true);
  c.lineTo(x + radius, y);
  c.addArc(x + radius, y + radius, radius, -M_PI / 2, M_PI, true);
}

TEST_F(CanvasSnapshots, QuarterArcsMakeARoundedRectangle) {
  const RgbaImage shot = viewSnapshot({100, 60}, 2, [](Canvas& c) {
    c.setFillColor(Color::white());
    roundedRect(c, Rect(0, 0, 100, 60), 12);
    c.fillPath();
  });
  ASSERT_EQ(200, shot.width);
  ASSERT_EQ(120, shot.height);
  struct Case {
    double x, y;  // points
    Rgba want;
  };
  for (const Case& k : {Case{1, 1, kClear}, Case{99, 1, kClear}, Case{1, 59, kClear}, Case{99, 59, kClear},
                        Case{5, 5, kWhite}, Case{95, 55, kWhite}, Case{50, 0.5, kWhite}, Case{0.5, 30, kWhite},
                        Case{50, 30, kWhite}, Case{12, 1, kWhite}}) {
    EXPECT_TRUE(near(shot, int(k.x * 2), int(k.y * 2), k.want)) << "at " << k.x << ", " << k.y;
  }
}

TEST_F(CanvasSnapshots, ClockwiseMeansDecreasingAngleWhateverTheFlip) {
  // From 0 to a quarter turn, clockwise: three quarters of the disc, in a y-down and a y-up canvas.
  auto draw = [](Canvas& c) {
    c.setFillColor(Color::black());
    c.moveTo(20, 20);
    c.addArc(20, 20, 15, 0, M_PI / 2, true);
    c.closePath();
    c.fillPath();
  };
  const RgbaImage down = viewSnapshot({40, 40}, 1, draw);
  BitmapCanvas bitmap(40, 40);
  draw(bitmap);
  const RgbaImage up = throughPng(bitmap.toRgba());
  // The quarter from angle 0 to pi/2 (x > 0, y > 0 in user space) stays empty in both.
  EXPECT_TRUE(near(down, 28, 28, kClear));
  EXPECT_TRUE(near(down, 12, 12, kBlack));
  EXPECT_TRUE(near(down, 28, 12, kBlack));
  // y-up: user (28, 28) is memory row 40 - 28.
  EXPECT_TRUE(near(up, 28, 40 - 1 - 28, kClear));
  EXPECT_TRUE(near(up, 12, 40 - 1 - 12, kBlack));
}

TEST_F(CanvasSnapshots, EvenOddClipMakesARing) {
  auto ring = [](FillRule rule) {
    return [rule](Canvas& c) {
      c.addEllipse(Rect(10, 10, 80, 80));
      c.addEllipse(Rect(30, 30, 40, 40));
      c.clip(rule);
      c.setFillColor({1, 0, 0, 1});
      c.fillRect(Rect(0, 0, 100, 100));
    };
  };
  const RgbaImage evenOdd = viewSnapshot({100, 100}, 1, ring(FillRule::EvenOdd));
  EXPECT_TRUE(near(evenOdd, 50, 50, kClear));  // the hole
  EXPECT_TRUE(near(evenOdd, 50, 20, kRed));    // the ring
  EXPECT_TRUE(near(evenOdd, 5, 5, kClear));    // outside
  const RgbaImage nonZero = viewSnapshot({100, 100}, 1, ring(FillRule::NonZero));
  EXPECT_TRUE(near(nonZero, 50, 50, kRed));  // both circles turn the same way: no hole
  // Even-odd filling, as opposed to clipping, also leaves the hole.
  const RgbaImage filled = viewSnapshot({100, 100}, 1, [](Canvas& c) {
    c.addEllipse(Rect(10, 10, 80, 80));
    c.addEllipse(Rect(30, 30, 40, 40));
    c.setFillColor({1, 0, 0, 1});
    c.fillPath(FillRule::EvenOdd);
  });
  EXPECT_TRUE(near(filled, 50, 50, kClear));
  EXPECT_TRUE(near(filled, 50, 20, kRed));
}

TEST_F(CanvasSnapshots, LinearGradientsWithAndWithoutExtension) {
  const Gradient blackToWhite({Color::black(), Color::white()}, {});
  struct Case {
    unsigned extension;
    Rgba above, below;  // at y = 5 (before the start) and y = 95 (after the end)
  };
  for (const Case& k : {Case{GradientExtendsNeither, kClear, kClear}, Case{GradientExtendsBoth, kBlack, kWhite},
                        Case{GradientExtendsBeforeStart, kBlack, kClear},
                        Case{GradientExtendsAfterEnd, kClear, kWhite}}) {
    const RgbaImage shot = viewSnapshot({20, 100}, 1, [&](Canvas& c) {
      c.drawLinearGradient(blackToWhite, {10, 25}, {10, 75}, k.extension);
    });
    SCOPED_TRACE(k.extension);
    EXPECT_TRUE(near(shot, 10, 5, k.above));
    EXPECT_TRUE(near(shot, 10, 95, k.below));
    EXPECT_TRUE(near(shot, 10, 50, {128, 128, 128, 255}, 4));  // the middle, whatever the extension
    EXPECT_TRUE(near(shot, 10, 26, {8, 8, 8, 255}, 3));  // 1.5 / 50 of the way
  }
}

TEST_F(CanvasSnapshots, GradientsPaintOnlyInsideTheClip) {
  const RgbaImage shot = viewSnapshot({100, 100}, 1, [](Canvas& c) {
    c.saveState();
    c.addRect(Rect(20, 20, 60, 60));
    c.clip(FillRule::EvenOdd);
    c.drawLinearGradient(Gradient({Color::black(), Color::black()}, {}), {50, 100}, {50, 0}, GradientExtendsBoth);
    c.restoreState();
  });
  EXPECT_TRUE(near(shot, 50, 50, kBlack));
  EXPECT_TRUE(near(shot, 10, 50, kClear));
  EXPECT_TRUE(near(shot, 90, 90, kClear));
}

TEST_F(CanvasSnapshots, RadialGradientFromRadiusZeroContinuesAfterTheEnd) {
  const Gradient blue({{0, 0, 0.5, 0.3}, {0, 0, 0.5, 0.6}}, {0, 1});
  for (unsigned extension : {unsigned(GradientExtendsAfterEnd), unsigned(GradientExtendsNeither)}) {
    const RgbaImage shot = viewSnapshot({100, 100}, 1, [&](Canvas& c) {
      c.drawRadialGradient(blue, {50, 50}, 0, {50, 50}, 30, extension);
    });
    SCOPED_TRACE(extension);
    EXPECT_TRUE(near(shot, 50, 50, {0, 0, 128, 77}, 3));
    if (extension == GradientExtendsAfterEnd) {
      EXPECT_TRUE(near(shot, 2, 2, {0, 0, 128, 153}, 3));  // beyond radius 30: the end colour
    } else {
      EXPECT_TRUE(near(shot, 2, 2, kClear));
    }
  }
}

TEST_F(CanvasSnapshots, ColoursAreClampedWhenTheyPaint) {
  const RgbaImage shot = viewSnapshot({30, 10}, 1, [](Canvas& c) {
    c.setFillColor({1.14, -0.2, 0.5, 1.3});
    c.fillRect(Rect(0, 0, 10, 10));
    c.setStrokeColor({0.57 * 2, 0.57 * 2, 0.57 * 2, 1.14});
    c.setLineWidth(10);
    c.moveTo(10, 5);
    c.lineTo(20, 5);
    c.strokePath();
    c.clipToRect(Rect(20, 0, 10, 10));
    c.drawLinearGradient(Gradient({{1.14, 1.14, 1.14, 1.14}, {2, 2, 2, 2}}, {}), {25, 0}, {25, 10},
                         GradientExtendsBoth);
  });
  EXPECT_TRUE(near(shot, 5, 5, {255, 0, 128, 255}, 1));
  EXPECT_TRUE(near(shot, 15, 5, kWhite, 1));
  EXPECT_TRUE(near(shot, 25, 5, kWhite, 1));
  const Color c = Color{1.14, -1, std::nan(""), 0.5}.clamped();
  EXPECT_EQ((Color{1, 0, 0, 0.5}), c);
}

TEST_F(CanvasSnapshots, SquareCapsReachBeyondTheEnds) {
  for (LineCap cap : {LineCap::Butt, LineCap::Square}) {
    const RgbaImage shot = viewSnapshot({40, 20}, 1, [&](Canvas& c) {
      c.setStrokeColor(Color::black());
      c.setLineWidth(6);
      c.setLineCap(cap);
      c.moveTo(10, 10);
      c.lineTo(30, 10);
      c.strokePath();
    });
    EXPECT_TRUE(near(shot, 20, 10, kBlack));
    EXPECT_TRUE(near(shot, 8, 10, cap == LineCap::Square ? kBlack : kClear));
    EXPECT_TRUE(near(shot, 31, 10, cap == LineCap::Square ? kBlack : kClear));
  }
}

// A 4 x 4 picture whose top two rows are red and bottom two blue, with a green pixel at the top-left.
RgbaImage topRedBottomBlue() {
  RgbaImage picture(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = picture.at(x, y);
      p[0] = y < 2 ? 255 : 0;
      p[2] = y < 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  uint8_t* corner = picture.at(0, 0);
  corner[0] = 0;
  corner[1] = 255;
  return picture;
}

TEST_F(CanvasSnapshots, BottomUpFrameShowsUprightWithoutACopy) {
  // The decoder's frames: B, G, R, x with the rows stored bottom-up: memory row 0 is the picture's bottom.
  const int w = 8, h = 8;
  std::vector<uint8_t> frame(w * h * 4, 0);
  for (int row = 0; row < h; ++row) {
    const bool bottomHalf = row < h / 2;  // memory rows 0..3 are the bottom of the picture
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &frame[(row * w + x) * 4];
      p[0] = bottomHalf ? 255 : 0;  // blue
      p[2] = bottomHalf ? 0 : 255;  // red
    }
  }
  const ImageRef image = Image::overBgrx(frame.data(), w, h);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(Image::Layout::Bgrx, image->layout());
  EXPECT_EQ(frame.data(), cairo_image_surface_get_data(image->surface()));  // no copy
  auto draw = [&](Canvas& c) {
    c.setInterpolation(Interpolation::None);
    c.drawImage(Rect(0, 0, 16, 16), image);
  };
  RgbaImage shot = viewSnapshot({16, 16}, 2, draw);
  EXPECT_TRUE(near(shot, 16, 2, kRed));    // top: red, upright
  EXPECT_TRUE(near(shot, 16, 30, kBlue));  // bottom: blue
  // The image reads the caller's buffer as it is now.
  for (size_t i = 0; i < frame.size(); i += 4) {
    frame[i] = 0;
    frame[i + 1] = 255;
    frame[i + 2] = 0;
  }
  cairo_surface_mark_dirty(image->surface());
  shot = viewSnapshot({16, 16}, 2, draw);
  EXPECT_TRUE(near(shot, 16, 2, {0, 255, 0, 255}));
}

// A video frame (B, G, R, x) is copied onto the canvas in one scaled copy, not painted by cairo: it
// lands where cairo paints the same picture, opaque, at its own size, grown, shrunk, partly off the
// canvas, clipped, and half a pixel off (placed to the nearest pixel edges: only its edges differ).
TEST_F(CanvasSnapshots, AVideoFrameLandsWhereCairoPaintsTheSamePicture) {
  // A smooth picture, and the same pixels in cairo's own layout, in the same memory order.
  const int w = 48, h = 36;
  std::vector<uint8_t> frame(w * h * 4, 0);
  RgbaImage same(w, h);
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &frame[(row * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 5), p[1] = static_cast<uint8_t>(row * 7), p[2] = 128;
      uint8_t* q = same.at(x, row);
      q[0] = 128, q[1] = p[1], q[2] = p[0], q[3] = 255;
    }
  }
  const ImageRef video = Image::overBgrx(frame.data(), w, h);
  const ImageRef painted = Image::fromRgba(same);
  struct Case {
    const char* what;
    Rect rect;
    double translate;
    Rect clip;
  };
  const Case cases[] = {
      {"own size", Rect(4, 3, 24, 18), 0, Rect(0, 0, 80, 60)},
      {"grown", Rect(0, 0, 72, 54), 0, Rect(0, 0, 80, 60)},
      {"shrunk", Rect(10, 10, 8, 6), 0, Rect(0, 0, 80, 60)},
      {"partly off the canvas", Rect(-20, 30, 72, 54), 0, Rect(0, 0, 80, 60)},
      {"clipped", Rect(0, 0, 72, 54), 0, Rect(10, 5, 30, 20)},
      {"half a pixel off", Rect(0, 0, 48, 36), 0.25, Rect(0, 0, 80, 60)},
  };
  for (const Case& c : cases) {
    auto draw = [&](const ImageRef& image) {
      return viewSnapshot({80, 60}, 2, [&](Canvas& canvas) {
        canvas.setFillColor(Color{0.2, 0.4, 0.6, 1});
        canvas.fillRect(Rect(0, 0, 80, 60));
        canvas.clipToRect(c.clip);
        canvas.translate(c.translate, c.translate);
        canvas.setInterpolation(Interpolation::Medium);
        canvas.drawImage(c.rect, image);
      });
    };
    const RgbaImage copied = draw(video);
    const RgbaImage reference = draw(painted);
    int worst = 0, far = 0;
    for (int y = 0; y < copied.height; ++y) {
      for (int x = 0; x < copied.width; ++x) {
        const Rgba a = pixel(copied, x, y), b = pixel(reference, x, y);
        const int difference = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                         std::abs(a.a - b.a)});
        worst = std::max(worst, difference);
        far += difference > 12;
      }
    }
    // The filters differ a little inside; only the picture's edge, half a pixel at most, may differ more.
    EXPECT_LE(far, 2 * (copied.width + copied.height)) << c.what << ": worst " << worst;
    EXPECT_EQ(pixel(copied, 0, 0).a, 255) << c.what;
  }
}

TEST_F(CanvasSnapshots, BitmapCanvasHoldsAPictureUpright) {
  // Drawing a picture into a bitmap canvas fills it with memory row 0 = the picture's top: what the
  // OpenGL textures and the photo upload expect.
  const ImageRef picture = Image::fromRgba(topRedBottomBlue());
  BitmapCanvas bitmap(4, 4);
  bitmap.setInterpolation(Interpolation::None);
  bitmap.drawImage(Rect(0, 0, 4, 4), picture);
  const std::vector<uint8_t> bytes = bitmap.pixels();
  ASSERT_EQ(64u, bytes.size());
  EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
  EXPECT_EQ(255, bytes[4 * 1 + 0]);         // row 0: red
  EXPECT_EQ(255, bytes[(3 * 4 + 1) * 4 + 2]);  // row 3: blue
  const RgbaImage shot = throughPng(bitmap.toRgba());
  EXPECT_TRUE(near(shot, 0, 0, {0, 255, 0, 255}));
  EXPECT_TRUE(near(shot, 2, 0, kRed));
  EXPECT_TRUE(near(shot, 2, 3, kBlue));
  // y runs up: a rectangle at y 0..2 fills the bottom rows of memory.
  BitmapCanvas lower(4, 4);
  lower.setFillColor(Color::black());
  lower.fillRect(Rect(0, 0, 4, 2));
  const RgbaImage lowerShot = throughPng(lower.toRgba());
  EXPECT_TRUE(near(lowerShot, 1, 3, kBlack));
  EXPECT_TRUE(near(lowerShot, 1, 0, kClear));
  // An image made from the canvas holds the same pixels, premultiplied.
  const ImageRef made = bitmap.makeImage();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(Image::Layout::PremultipliedRgba, made->layout());
  const RgbaImage madePixels = made->toRgba();
  EXPECT_TRUE(near(madePixels, 2, 3, kBlue));
  // Drawn into a view canvas, row 0 goes to the larger-y edge: upside down.
  const RgbaImage inView = viewSnapshot({4, 4}, 1, [&](Canvas& c) {
    c.setInterpolation(Interpolation::None);
    c.drawImage(Rect(0, 0, 4, 4), made);
  });
  EXPECT_TRUE(near(inView, 2, 0, kBlue));
  EXPECT_TRUE(near(inView, 0, 3, {0, 255, 0, 255}));
}

TEST_F(CanvasSnapshots, PremultipliedPixelsOfATranslucentFill) {
  BitmapCanvas bitmap(2, 2);
  bitmap.setFillColor({1, 0.5, 0, 0.5});
  bitmap.fillRect(Rect(0, 0, 2, 2));
  const std::vector<uint8_t> bytes = bitmap.pixels();
  EXPECT_NEAR(128, bytes[0], 1);
  EXPECT_NEAR(64, bytes[1], 1);
  EXPECT_EQ(0, bytes[2]);
  EXPECT_NEAR(128, bytes[3], 1);
}

// The transform that turns a picture of orientation `o` upright in a w x h bitmap, and the rectangle it is
// drawn into (the photo upload's table).
void uprightTransform(Canvas& c, Image::Orientation o, double w, double h, Rect* into) {
  using O = Image::Orientation;
  AffineTransform t;
  switch (o) {
    case O::Down:
    case O::DownMirrored:
      t = t.translated(w, h).rotated(M_PI);
      break;
    case O::Left:
    case O::LeftMirrored:
      t = t.translated(w, 0).rotated(M_PI / 2);
      break;
    case O::Right:
    case O::RightMirrored:
      t = t.translated(0, h).rotated(-M_PI / 2);
      break;
    default:
      break;
  }
  switch (o) {
    case O::UpMirrored:
    case O::DownMirrored:
      t = t.translated(w, 0).scaled(-1, 1);
      break;
    case O::LeftMirrored:
    case O::RightMirrored:
      t = t.translated(h, 0).scaled(-1, 1);
      break;
    default:
      break;
  }
  c.concat(t);
  const bool sideways = o == O::Left || o == O::Right || o == O::LeftMirrored || o == O::RightMirrored;
  *into = sideways ? Rect(0, 0, h, w) : Rect(0, 0, w, h);
}

TEST_F(CanvasSnapshots, OrientationsTurnUprightInBothWays) {
  // A 4 x 2 stored picture: every pixel distinct.
  RgbaImage stored(4, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = stored.at(x, y);
      p[0] = static_cast<uint8_t>(40 * x + 10);
      p[1] = static_cast<uint8_t>(100 * y + 20);
      p[2] = 7;
      p[3] = 255;
    }
  }
  using O = Image::Orientation;
  for (O o : {O::Up, O::Down, O::Left, O::Right, O::UpMirrored, O::DownMirrored, O::LeftMirrored, O::RightMirrored}) {
    SCOPED_TRACE(static_cast<int>(o));
    const ImageRef image = Image::fromRgba(stored, 1, o);
    ASSERT_NE(nullptr, image);
    const Size size = image->size();
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // The photo upload's way: a bitmap canvas with the table's transform.
    BitmapCanvas bitmap(w, h);
    bitmap.setInterpolation(Interpolation::None);
    Rect into;
    uprightTransform(bitmap, o, w, h, &into);
    bitmap.drawImage(into, image);
    const RgbaImage byTable = bitmap.toRgba();
    // An image view's way.
    const RgbaImage byView = viewSnapshot(size, 1, [&](Canvas& c) {
      c.setInterpolation(Interpolation::None);
      c.drawImageUpright(Rect(0, 0, size.width, size.height), image);
    });
    ASSERT_EQ(byTable.width, byView.width);
    ASSERT_EQ(byTable.height, byView.height);
    EXPECT_EQ(byTable.pixels, byView.pixels);
    if (o == O::Up) {
      EXPECT_EQ(stored.pixels, byView.pixels);
    }
    if (o == O::Right) {
      // A camera picture taken in portrait: the stored top row shows along the right edge.
      EXPECT_TRUE(near(byView, 1, 0, pixel(stored, 0, 0), 0));
      EXPECT_TRUE(near(byView, 0, 0, pixel(stored, 0, 1), 0));
      EXPECT_TRUE(near(byView, 1, 3, pixel(stored, 3, 0), 0));
    }
  }
}

TEST_F(CanvasSnapshots, ImageMaskPaintsWhereTheMaskIsBlack) {
  const uint8_t samples[4] = {0, 255, 128, 0};
  const ImageRef grey = Image::fromGrey(2, 2, samples, 2);
  ASSERT_NE(nullptr, grey);
  const ImageMaskRef mask = ImageMask::fromImage(grey);
  ASSERT_NE(nullptr, mask);
  RgbaImage red(2, 2);
  for (size_t i = 0; i < red.pixels.size(); i += 4) {
    red.pixels[i] = 255;
    red.pixels[i + 3] = 255;
  }
  const ImageRef masked = maskImage(Image::fromRgba(red), mask);
  ASSERT_NE(nullptr, masked);
  const RgbaImage m = throughPng(masked->toRgba());
  EXPECT_TRUE(near(m, 0, 0, kRed));
  EXPECT_TRUE(near(m, 1, 0, kClear));
  EXPECT_TRUE(near(m, 0, 1, {255, 0, 0, 127}, 2));
  EXPECT_TRUE(near(m, 1, 1, kRed));
  // Stretched over a larger image, row 0 on row 0.
  RgbaImage big(4, 4);
  for (size_t i = 0; i < big.pixels.size(); i += 4) big.pixels[i + 3] = 255;
  const RgbaImage stretched = maskImage(Image::fromRgba(big), mask)->toRgba();
  EXPECT_EQ(255, pixel(stretched, 0, 0).a);
  EXPECT_EQ(0, pixel(stretched, 3, 0).a);
  // Only a grey image makes a mask.
  EXPECT_EQ(nullptr, ImageMask::fromImage(Image::fromRgba(red)));
  EXPECT_EQ(nullptr, ImageMask::fromImage(nullptr));
  EXPECT_EQ(nullptr, maskImage(nullptr, mask));
}

TEST_F(CanvasSnapshots, AGreyPngMakesAMask) {
  // cairo writes an A8 surface as an 8-bit greyscale PNG without alpha.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 3, 1);
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  data[0] = 0;
  data[1] = 200;
  data[2] = 255;
  cairo_surface_mark_dirty(surface);
  const std::string path = m_dir.file("grey.png");
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(surface, path.c_str()));
  cairo_surface_destroy(surface);
  std::string error;
  const ImageRef grey = Image::loadPng(path, &error);
  ASSERT_NE(nullptr, grey) << error;
  EXPECT_EQ(Image::Layout::Grey, grey->layout());
  EXPECT_EQ(200, pixel(grey->toRgba(), 1, 0).r);
  EXPECT_NE(nullptr, ImageMask::fromImage(grey));
  // The masked loupe drawn in a view canvas.
  RgbaImage white(3, 1);
  for (size_t i = 0; i < white.pixels.size(); ++i) white.pixels[i] = 255;
  const ImageRef masked = maskImage(Image::fromRgba(white), ImageMask::fromImage(grey));
  const RgbaImage shot = viewSnapshot({3, 1}, 1, [&](Canvas& c) { c.drawImage(Rect(0, 0, 3, 1), masked); });
  EXPECT_TRUE(near(shot, 0, 0, kWhite));
  EXPECT_TRUE(near(shot, 1, 0, {255, 255, 255, 55}, 2));
  EXPECT_TRUE(near(shot, 2, 0, kClear));
}

TEST_F(CanvasSnapshots, ClipToAMaskPaintsWhereTheMaskIsBlack) {
  // A 2 x 1 mask: black on the left, white on the right; stretched over the view like an image.
  const uint8_t samples[2] = {0, 255};
  const ImageMaskRef mask = ImageMask::fromImage(Image::fromGrey(2, 1, samples, 2));
  ASSERT_NE(nullptr, mask);
  const RgbaImage shot = viewSnapshot({20, 10}, 1, [&](Canvas& c) {
    c.setFillColor(Color::black());
    c.saveState();
    c.clipToMask(Rect(0, 0, 20, 10), mask);
    c.fillRect(Rect(0, 0, 20, 10));
    c.restoreState();
    c.clipToMask(Rect(0, 0, 20, 10), nullptr);  // no mask: no clip
    c.fillRect(Rect(0, 9, 20, 1));
  });
  EXPECT_TRUE(near(shot, 5, 5, kBlack));
  EXPECT_TRUE(near(shot, 15, 5, kClear));
  EXPECT_TRUE(near(shot, 15, 9, kBlack));
}

TEST_F(CanvasSnapshots, SubImagesAreCutToTheImage) {
  const ImageRef picture = Image::fromRgba(topRedBottomBlue());
  struct Case {
    Rect rect;
    int width, height;  // 0: no image
    Rgba topLeft;
  };
  for (const Case& k : {Case{Rect(0, 0, 2, 2), 2, 2, {0, 255, 0, 255}}, Case{Rect(1, 2, 2, 2), 2, 2, kBlue},
                        Case{Rect(0.5, 1.5, 1, 1), 2, 2, kRed}, Case{Rect(3, 3, 5, 5), 1, 1, kBlue},
                        Case{Rect(-2, -2, 3, 3), 1, 1, {0, 255, 0, 255}}, Case{Rect(4, 0, 2, 2), 0, 0, kClear},
                        Case{Rect(-5, -5, 2, 2), 0, 0, kClear}, Case{Rect(1, 1, 0, 2), 0, 0, kClear},
                        Case{Rect(NAN, 0, 1, 1), 0, 0, kClear}}) {
    SCOPED_TRACE(::testing::Message() << k.rect.x() << "," << k.rect.y() << "," << k.rect.width() << ","
                                      << k.rect.height());
    const ImageRef sub = picture->subImage(k.rect);
    if (k.width == 0) {
      EXPECT_EQ(nullptr, sub);
      continue;
    }
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(k.width, sub->pixelWidth());
    EXPECT_EQ(k.height, sub->pixelHeight());
    EXPECT_TRUE(near(sub->toRgba(), 0, 0, k.topLeft));
  }
  // A sub-image of the frame at its edge, outside: nothing is drawn.
  const RgbaImage shot = viewSnapshot({4, 4}, 1, [&](Canvas& c) {
    c.drawImage(Rect(0, 0, 4, 4), picture->subImage(Rect(10, 10, 3, 3)));
    c.drawImage(Rect(0, 0, 4, 4), nullptr);
  });
  for (size_t i = 3; i < shot.pixels.size(); i += 4) EXPECT_EQ(0, shot.pixels[i]);
}

TEST_F(CanvasSnapshots, InterpolationNoneKeepsHardEdges) {
  RgbaImage two(2, 1);
  two.pixels = {0, 0, 0, 255, 255, 255, 255, 255};
  const ImageRef image = Image::fromRgba(two);
  auto drawWith = [&](Interpolation q) {
    return viewSnapshot({20, 1}, 1, [&](Canvas& c) {
      c.setInterpolation(q);
      c.drawImage(Rect(0, 0, 20, 1), image);
    });
  };
  const RgbaImage hard = drawWith(Interpolation::None);
  const RgbaImage smooth = drawWith(Interpolation::High);
  EXPECT_EQ(0, pixel(hard, 9, 0).r);
  EXPECT_EQ(255, pixel(hard, 10, 0).r);
  EXPECT_GT(pixel(smooth, 9, 0).r, 0);
  EXPECT_LT(pixel(smooth, 10, 0).r, 255);
}

TEST_F(CanvasSnapshots, TextIsInkInItsBoxOnly) {
  TextStyle style;
  style.fontSize = 14;
  style.color = Color::black();
  const Rect box(10, 10, 60, 20);
  for (const std::string& text : {std::string("Hello"), std::string("A much longer line than the box can hold"),
                                  std::string("two\nlines and more"), std::string("bad \xff\xfe bytes")}) {
    SCOPED_TRACE(text);
    const RgbaImage shot = viewSnapshot({80, 40}, 2, [&](Canvas& c) { c.drawText(text, box, style); });
    int inside = 0, outside = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        if (pixel(shot, x, y).a == 0) continue;
        if (x >= 20 && x < 140 && y >= 20 && y < 60) {
          ++inside;
        } else {
          ++outside;
        }
      }
    }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(0, outside);
  }
  // Measuring: a longer text is wider, a larger font taller; a narrow width wraps onto more lines.
  TextStyle wrapping = style;
  wrapping.maxLines = 0;
  wrapping.lineBreak = LineBreak::WordWrap;
  const Size shortSize = measureText("Hi", style);
  const Size longSize = measureText("Hi there, all", style);
  EXPECT_GT(longSize.width, shortSize.width);
  EXPECT_GT(shortSize.height, 10);
  EXPECT_GT(measureText("one two three four", wrapping, 40).height, 2 * shortSize.height - 1);
  EXPECT_GT(lineHeight(24), lineHeight(12));
}

TEST_F(CanvasSnapshots, StateAndTransforms) {
  const RgbaImage shot = viewSnapshot({40, 40}, 1, [](Canvas& c) {
    c.setFillColor({1, 0, 0, 1});
    c.saveState();
    c.translate(20, 20);
    c.scaleBy(2, 2);
    EXPECT_EQ((AffineTransform{2, 0, 0, 2, 20, 20}), c.currentTransform());
    c.setFillColor({0, 0, 1, 1});
    c.clipToRect(Rect(0, 0, 5, 5));
    c.fillRect(Rect(0, 0, 100, 100));  // (20, 20) to (30, 30) in the view
    c.restoreState();
    c.restoreState();  // unmatched: nothing happens
    EXPECT_TRUE(c.currentTransform().isIdentity());
    c.fillRect(Rect(0, 0, 5, 5));  // the fill colour is back to red, the clip is gone
    c.rotate(M_PI / 2);            // x now runs down the view
    c.fillRect(Rect(10, -40, 5, 5));
  });
  EXPECT_TRUE(near(shot, 25, 25, kBlue));
  EXPECT_TRUE(near(shot, 31, 31, kClear));
  EXPECT_TRUE(near(shot, 2, 2, kRed));
  EXPECT_TRUE(near(shot, 37, 12, kRed));
}

TEST_F(CanvasSnapshots, ViewCanvasIsClippedToItsBoundsAtScale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cairo = cairo_create(surface);
  cairo_translate(cairo, 10, 10);  // the view sits at (10, 10) pixels of a larger picture
  {
    Canvas canvas(cairo, {5, 5}, 2);
    canvas.setFillColor(Color::black());
    canvas.fillRect(Rect(-100, -100, 1000, 1000));
    canvas.saveState();  // left unbalanced: the canvas restores the context anyway
  }
  // The context is as it was: drawing after the canvas is not clipped.
  cairo_set_source_rgba(cairo, 0, 0, 1, 1);
  cairo_rectangle(cairo, 20, 20, 5, 5);
  cairo_fill(cairo);
  cairo_destroy(cairo);
  const RgbaImage shot = surfaceToRgba(surface);
  cairo_surface_destroy(surface);
  EXPECT_TRUE(near(shot, 10, 10, kBlack));
  EXPECT_TRUE(near(shot, 19, 19, kBlack));
  EXPECT_TRUE(near(shot, 9, 9, kClear));
  EXPECT_TRUE(near(shot, 20, 15, kClear));
  EXPECT_TRUE(near(shot, 32, 32, kBlue));
}

TEST_F(CanvasSnapshots, NonFiniteInputDrawsNothingAndKeepsTheContextUsable) {
  const RgbaImage shot = viewSnapshot({10, 10}, 1, [](Canvas& c) {
    c.setFillColor(Color::black());
    c.saveState();
    c.scaleBy(0, 0);
    c.fillRect(Rect(0, 0, 10, 10));
    c.restoreState();
    c.moveTo(NAN, INFINITY);
    c.lineTo(5, NAN);
    c.addArc(5, 5, NAN, 0, 1, false);
    c.beginPath();
    c.fillRect(Rect(0, 0, 2, 2));
  });
  EXPECT_TRUE(near(shot, 1, 1, kBlack));
  EXPECT_TRUE(near(shot, 5, 5, kClear));
}

}  // namespace
}  // namespace farview::device
