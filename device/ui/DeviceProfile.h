#pragma once
// The phone this device plays: what its system reports about itself. The defaults are those of a
// 3.5-inch phone with a Retina screen running iOS 6.1, the values the service expects.
// Threads: a plain value.

#include <string>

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
};

}  // namespace farview::device
