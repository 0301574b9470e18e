/*
 * Turns one finger on the pad into arrow-key presses for the receiver. touchesBegan starts
 * following a touch identity, and touchesMoved swaps the held arrow as the finger crosses zones or
 * leaves the pad. touchesEnded or touchesCancelled end the touch through stopTouch.
 * m_lastKeyTouched holds the one arrow down, so every arrowDown gets one arrowUp.
 */
#include "app/widgets/ArrowPad.h"

#include <cmath>
#include <limits>
#include <string>

#include "device/ui/Bundle.h"

using farview::device::Point;
using farview::device::TouchSet;

namespace {

constexpr int kZoneKeys[4] = {arrow_scancodes::kLeft, arrow_scancodes::kUp, arrow_scancodes::kDown,
                              arrow_scancodes::kRight};

}  // namespace

arrowButton::arrowButton(farview::device::Rect frame) : Button(frame) { showImage(0); }

int arrowButton::key_from_location(Point location) {
  // Each zone is a quarter of the width plus one, cut to whole points; a pad narrower than three points
  // has zones of width 0 and gives no key.
  const int zoneWidth = static_cast<int>((bounds().width() + 1) * 0.25);
  // A non-finite x, or one beyond int's range, is turned away before the cast, whose result would
  // otherwise be undefined.
  if (zoneWidth <= 0 || !std::isfinite(location.x)) return 0;
  if (location.x >= static_cast<double>(std::numeric_limits<int>::max()) ||
      location.x <= static_cast<double>(std::numeric_limits<int>::min())) {
    return 0;
  }
  // Width 200 gives zones of int(201 × 0.25) = 50. So x = 120 is zone 2, the down arrow, shown as
  // arrows3.png, and x = 200 is zone 4, which gives no key and leaves the image as it was.
  const int zone = static_cast<int>(location.x) / zoneWidth;
  if (zone < 0 || zone > 3) return 0;
  showImage(zone + 1);
  return kZoneKeys[zone];
}

void arrowButton::showImage(int zone) {
  const std::string name = zone == 0 ? "arrows.png" : "arrows" + std::to_string(zone) + ".png";
  setImage(farview::device::Bundle::main().imageNamed(name), farview::device::control_state::kNormal);
}

void arrowButton::press(int key) {
  m_lastKeyTouched = key;
  if (auto receiver = m_viewController.lock()) receiver->arrowDown(key);
}

void arrowButton::release() {
  // With nothing held, no arrowUp is sent, so a release never comes without a press.
  if (m_lastKeyTouched == 0) return;
  const int key = m_lastKeyTouched;
  m_lastKeyTouched = 0;
  if (auto receiver = m_viewController.lock()) receiver->arrowUp(key);
}

void arrowButton::stopTouch() {
  release();
  showImage(0);
  m_currentTouch.reset();
}

void arrowButton::touchesBegan(const TouchSet& touches) {
  // A finger that lands while another is followed is ignored: the held arrow keeps its pairing.
  if (touches.size() != 1 || m_currentTouch) return;
  m_currentTouch = touches.front()->id();
  const int key = key_from_location(touches.front()->locationInView(this));
  if (key != 0) press(key);
}

void arrowButton::touchesMoved(const TouchSet& touches) {
  for (const auto& touch : touches) {
    if (!m_currentTouch || touch->id() != *m_currentTouch) continue;
    const Point p = touch->locationInView(this);
    const auto b = bounds();
    if (p.x >= 0 && p.y >= 0 && p.x <= b.width() && p.y <= b.height()) {
      const int key = key_from_location(p);
      // Only a change of zone sends keys, and the old arrow is released before the new one is
      // pressed, so two arrows are never down at once.
      if (key != m_lastKeyTouched) {
        release();
        if (key != 0) press(key);
      }
      // key_from_location leaves the image unchanged outside every zone, so the rest image is set
      // here.
      if (key == 0) showImage(0);
    } else {
      release();
      showImage(0);
    }
  }
}

void arrowButton::touchesEnded(const TouchSet& touches) {
  for (const auto& touch : touches) {
    // Ends of other fingers are ignored.
    if (m_currentTouch && touch->id() == *m_currentTouch) {
      stopTouch();
      return;
    }
  }
}

void arrowButton::touchesCancelled(const TouchSet&) { stopTouch(); }
