#pragma once
// The phone this device plays: what its system reports about itself and the facts of its screen and
// keyboard. The defaults are those of a 3.5-inch phone with a Retina screen running iOS 6.1, the values
// the service expects; `tallPhone` and `pad` give the other two devices. One profile feeds the platform
// object and the user interface.
// Threads: a plain value.

#include <optional>
#include <string>
#include <string_view>

#include "device/canvas/Geometry.h"
#include "device/ui/InterfaceOrientation.h"

namespace farview::device {

struct DeviceProfile {
  enum class Idiom { Phone, Pad };

  std::string systemName = "iOS";
  std::string systemVersion = "6.1";
  std::string manufacturer = "Apple";
  std::string model = "iPhone3,1";  // the kernel's hardware model string
  Idiom idiom = Idiom::Phone;
  bool hasMainScreen = true;
  double screenWidthPoints = 320;   // the main screen's bounds in portrait
  double screenHeightPoints = 480;
  double screenScale = 2.0;         // physical pixels per point
  std::string localizedModel = "iPhone";  // the device's kind as its system names it
  bool hasCamera = true;
  double keyboardHeightPortrait = 216;    // points
  double keyboardHeightLandscape = 162;
  double statusBarHeight = 20;
  double refreshRate = 60;                // screen refreshes a second

  // The 3.5-inch phone (the defaults above), the 4-inch phone (320 x 568, scale 2) and the pad
  // (768 x 1024, scale 1, keyboard 264/352).
  static DeviceProfile phone();
  static DeviceProfile tallPhone();
  static DeviceProfile pad();
  // The profile a person names: "phone", "tall" (the 4-inch phone) or "pad"; none for another name.
  static std::optional<DeviceProfile> named(std::string_view name);

  // The main screen's bounds in points (portrait, never rotated).
  Rect screenBounds() const { return Rect(0, 0, screenWidthPoints, screenHeightPoints); }
  // The keyboard's height in points in the given interface orientation.
  double keyboardHeight(InterfaceOrientation orientation) const;
  // The status bar's frame in screen coordinates: along the interface's top edge.
  Rect statusBarFrame(InterfaceOrientation orientation) const;
  // The screen less the status bar, in screen coordinates: portrait (0, 20, 320, 460), upside down
  // (0, 0, 320, 460), landscape left (home button left) (20, 0, 300, 480), landscape right
  // (0, 0, 300, 480) on the 3.5-inch phone.
  Rect applicationFrame(InterfaceOrientation orientation) const;
};

}  // namespace farview::device
