#pragma once
// `arrowButton`: the four-way arrow-key pad of the main screen. The pad's width is split into four
// equal zones (left, up, down, right); it follows one finger at a time, holds at most one arrow and
// pairs every press with a release. The pad shows "arrows.png" while nothing is held and
// "arrows1.png" to "arrows4.png" while the left, up, down or right arrow is held.
// The screen that receives the keys is held weakly (the screen owns the pad); the finger is followed by
// its touch identity, never by a pointer.
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "device/ui/Button.h"

// What the pad presses and releases: the main screen's arrow keys, by scancode.
class ArrowKeyReceiver {
 public:
  virtual ~ArrowKeyReceiver() = default;
  virtual void arrowDown(int scancode) = 0;
  virtual void arrowUp(int scancode) = 0;
};

// The arrows' scancodes, in zone order.
namespace arrow_scancodes {
inline constexpr int kLeft = 0x4B;
inline constexpr int kUp = 0x48;
inline constexpr int kDown = 0x50;
inline constexpr int kRight = 0x4D;
}  // namespace arrow_scancodes

class arrowButton : public farview::device::Button {
 public:
  explicit arrowButton(farview::device::Rect frame = {});

  const std::weak_ptr<ArrowKeyReceiver>& viewController() const { return m_viewController; }
  void setViewController(std::weak_ptr<ArrowKeyReceiver> receiver) { m_viewController = std::move(receiver); }

  // The scancode of the zone under `location` (pad coordinates), 0 for none; shows the zone's image.
  int key_from_location(farview::device::Point location);
  // Releases the held arrow, shows the pad at rest and stops following the finger.
  void stopTouch();
  int lastKeyTouched() const { return m_lastKeyTouched; }

  void touchesBegan(const farview::device::TouchSet& touches) override;
  void touchesMoved(const farview::device::TouchSet& touches) override;
  void touchesEnded(const farview::device::TouchSet& touches) override;
  void touchesCancelled(const farview::device::TouchSet& touches) override;

 private:
  void press(int key);
  void release();
  void showImage(int zone);  // 0: at rest, 1..4: that zone held

  std::weak_ptr<ArrowKeyReceiver> m_viewController;
  std::optional<std::uint64_t> m_currentTouch;  // the identity of the followed finger
  int m_lastKeyTouched = 0;
};
