#pragma once
// The orientation of the user interface as the phone's status bar reports it.

namespace farview::device {

enum class InterfaceOrientation : int {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};

}  // namespace farview::device
