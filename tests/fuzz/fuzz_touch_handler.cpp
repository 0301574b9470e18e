// Random touch sequences through the gesture recogniser, whose gestures drive the page geometry the
// controller uses (pan, zoom, fit, the way to the top). Checks that every scale handed out is usable,
// every swipe direction is known and the page never holds an infinite or NaN value.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/view/PageGeometry.h"
#include "engine/view/TouchHandler.h"
#include "tests/support/TestPlatform.h"

namespace {

using Tessera::PageGeometry;
using Tessera::PageInfo;
using Tessera::Touch;

// Aborts, so that libFuzzer records the input as a crash, whenever a checked condition fails.
void require(bool condition) {
  if (!condition) std::abort();
}

// Reads the input one byte at a time. Past the end every read yields 0, so a sequence cut short
// still finishes its last operation with zeros instead of stopping halfway through a touch.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
  // Bytes 250 to 253 give NaN, infinity and plus or minus 1e30, to test non-finite and huge
  // positions. Any other byte is joined with the next into 16 bits, taken modulo 2048, halved and
  // moved down by 200, giving -200.0 to 823.5 in half steps. For example, bytes 1, 0 give 256,
  // then 128, then -72.
  float coordinate() {
    uint8_t kind = next();
    switch (kind) {
      case 250: return std::numeric_limits<float>::quiet_NaN();
      case 251: return std::numeric_limits<float>::infinity();
      case 252: return -1e30f;
      case 253: return 1e30f;
      default: return static_cast<float>(((kind << 8) | next()) % 2048) / 2.0f - 200.0f;
    }
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Checks every float of the page that the gestures can move, including the offsets and the scale.
void requireFinitePage(const PageInfo& page) {
  for (float v : {page.srcX, page.srcY, page.srcWidth, page.srcHeight, page.clientOffsetX, page.clientOffsetY,
                  page.scale}) {
    require(std::isfinite(v));
  }
}

// Applies each gesture to a page as the controller does and checks what comes out.
class GeometryResponder : public Tessera::GestureResponder {
 public:
  // A 1024 x 768 host is shown in a 320 x 480 view with twice as many pixels on each side. reset
  // puts the page into its starting state for these sizes.
  GeometryResponder() {
    geometry.hostWidth = 1024;
    geometry.hostHeight = 768;
    geometry.destWidth = 640;
    geometry.destHeight = 960;
    geometry.viewWidth = 320;
    geometry.viewHeight = 480;
    geometry.viewPixelWidth = 640;
    geometry.viewPixelHeight = 960;
    geometry.reset(page);
  }
  void onTouchBegan(const Touch&) override {}
  void onTouchMoved(const Touch& t) override { move(t); }
  void onTouchEnded() override {}
  void onTap(const Touch& t) override { point(t); }
  void onLongPress(const Touch& t) override { point(t); }
  void onTwoFingerTouchBegan(const Touch& t) override { point(t); }
  void onTwoFingerTouchMoved(const Touch& t) override { move(t); }
  void onTwoFingerTouchEnded() override {}
  void onTwoFingerTap(const Touch&) override {}
  // Any direction outside SWIPE_UP..SWIPE_RIGHT aborts. Only an upward swipe changes the page,
  // which scrolls it to the top by way of rest.
  void onSwipe(int direction) override {
    require(direction >= Tessera::TouchHandler::SWIPE_UP && direction <= Tessera::TouchHandler::SWIPE_RIGHT);
    if (direction == Tessera::TouchHandler::SWIPE_UP) PageGeometry::scrollToTop(page, rest);
  }
  void onScrollToTop() override {}
  // The handler must never pass on a scale that is zero, negative or not finite, even while
  // getScale returns one of kOddScales.
  void setScale(float scale) override {
    require(std::isfinite(scale) && scale > 0);
    geometry.zoom(page, scale);
    requireFinitePage(page);
  }
  // While scaleOverride is set, the handler is given zero, negative, NaN, infinite or subnormal
  // scales to compute its zoom from.
  float getScale() override { return scaleOverride ? *scaleOverride : page.scale; }
  bool isTwoFingerMoveScroll() override { return twoFingerMoveScroll; }

  PageGeometry geometry;
  PageInfo page{0};
  Tessera::Point rest;
  const float* scaleOverride = nullptr;
  bool twoFingerMoveScroll = false;

 private:
  // Pans by the difference from the previous position. With NaN or infinite coordinates that
  // difference is not finite, and pan must keep it out of the page.
  void move(const Touch& t) {
    point(t);
    geometry.pan(page, rest, t.x - t.prevX, t.y - t.prevY);
    requireFinitePage(page);
  }
  // Maps the touch to a page point and the page to a viewport, as the controller would. The
  // results are thrown away; only a crash or a sanitizer report counts.
  void point(const Touch& t) {
    Tessera::PagePoint p;
    Tessera::pagePointOf(page, t.x, t.y, p);
    Tessera::viewportOf(page, geometry.viewPixelWidth, geometry.viewPixelHeight);
  }
};

}  // namespace

// Each pair of bytes is an operation (op % 8) and a mask. Bits 0 to 4 of the mask pick fingers and
// bit 7 allows fingers in the wrong state. For some operations the mask is instead a time step,
// the responder's options or a timer handle.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const float kOddScales[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), 1e-40f};
  farview::test::TestPlatform platform;
  GeometryResponder responder;
  // The fingers the fuzzer counts as pressed are kept in down, so that well-formed sequences
  // begin, move and end fingers only in the right state.
  std::array<Touch, 5> touches{};
  std::array<bool, 5> down{};
  {
    // The handler lives in its own block, so its destructor runs before the final check of the
    // platform's timers.
    Tessera::TouchHandler handler(platform, responder);
    Bytes in(data, size);
    while (!in.empty()) {
      uint8_t op = in.next();
      uint8_t mask = in.next();
      std::vector<Touch*> list;
      for (int i = 0; i < 5; ++i) {
        if (!(mask & (1 << i))) continue;
        // Bit 7 lets the list name fingers in the wrong state, as no well-behaved platform would.
        bool odd = (mask & 0x80) != 0;
        switch (op % 8) {
          case 0:
            if (!down[i] || odd) {
              float x = in.coordinate(), y = in.coordinate();
              touches[i] = Touch{x, y, x, y, x, y, platform.time};
              down[i] = true;
              list.push_back(&touches[i]);
            }
            break;
          case 1:
            if (down[i] || odd) {
              // The old position is kept before the new one is read, so that move can pan by the
              // difference.
              touches[i].prevX = touches[i].x;
              touches[i].prevY = touches[i].y;
              touches[i].x = in.coordinate();
              touches[i].y = in.coordinate();
              list.push_back(&touches[i]);
            }
            break;
          case 2:
            if (down[i] || odd) {
              down[i] = false;
              list.push_back(&touches[i]);
            }
            break;
          default:
            break;
        }
      }
      switch (op % 8) {
        case 0: handler.touchesBegan(list); break;
        case 1: handler.touchesMoved(list); break;
        case 2: handler.touchesEnded(list); break;
        case 3:
          // After a cancel every finger counts as lifted, so the next begin may name any of them.
          handler.touchesCancelled();
          down.fill(false);
          break;
        case 4:
        case 5: {
          // Let time pass and fire whatever the handler has scheduled.
          platform.time += mask / 100.0;
          for (const auto& timer : platform.timers()) platform.fireTimer(timer.handle);
          break;
        }
        case 6:
          responder.twoFingerMoveScroll = (mask & 1) != 0;
          // (mask >> 2) % 5 picks the odd scale. For example, mask 6 sets bit 1 and gives index 1,
          // which is -1.0f.
          responder.scaleOverride = (mask & 2) ? &kOddScales[(mask >> 2) % 5] : nullptr;
          break;
        case 7:
          // A platform that handed an unknown timer back.
          handler.onScheduledEvent(platform, mask + 1000u, 0, 0);
          break;
      }
    }
  }
  require(platform.timers().empty());  // the destructor cancelled everything
  return 0;
}
