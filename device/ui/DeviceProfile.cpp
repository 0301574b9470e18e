/*
 * Builds the three named profiles from a default-initialised struct, changing only the fields that
 * differ. It also derives the status bar frame and the application frame for each orientation, in
 * portrait screen coordinates, from the screen size and the bar height. The Unknown orientation is
 * laid out as portrait in both.
 */
#include "device/ui/DeviceProfile.h"

namespace farview::device {

DeviceProfile DeviceProfile::phone() { return DeviceProfile(); }

DeviceProfile DeviceProfile::tallPhone() {
  DeviceProfile profile;
  // Only the model and the height change; the width of 320, the scale of 2 and the phone's
  // keyboard heights stay.
  profile.model = "iPhone5,1";
  profile.screenHeightPoints = 568;
  return profile;
}

DeviceProfile DeviceProfile::pad() {
  DeviceProfile profile;
  profile.model = "iPad2,1";
  profile.localizedModel = "iPad";
  profile.idiom = Idiom::Pad;
  profile.screenWidthPoints = 768;
  profile.screenHeightPoints = 1024;
  profile.screenScale = 1.0;
  profile.keyboardHeightPortrait = 264;
  profile.keyboardHeightLandscape = 352;
  return profile;
}

std::optional<DeviceProfile> DeviceProfile::named(std::string_view name) {
  // The match is exact and case-sensitive.
  if (name == "phone") return phone();
  if (name == "tall") return tallPhone();
  if (name == "pad") return pad();
  return std::nullopt;
}

namespace {
bool isLandscape(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}
}  // namespace

double DeviceProfile::keyboardHeight(InterfaceOrientation orientation) const {
  // Unknown and both portrait orientations use the portrait height: 216 on the phone, against 162
  // in landscape.
  return isLandscape(orientation) ? keyboardHeightLandscape : keyboardHeightPortrait;
}

Rect DeviceProfile::statusBarFrame(InterfaceOrientation orientation) const {
  const double w = screenWidthPoints;
  const double h = screenHeightPoints;
  const double bar = statusBarHeight;
  switch (orientation) {
    case InterfaceOrientation::PortraitUpsideDown:
      return Rect(0, h - bar, w, bar);
    case InterfaceOrientation::LandscapeLeft:  // home button on the left: the interface's top is the left edge
      return Rect(0, 0, bar, h);
    case InterfaceOrientation::LandscapeRight:  // home button on the right: the top is the right edge
      // On the pad this gives (748, 0, 20, 1024).
      return Rect(w - bar, 0, bar, h);
    case InterfaceOrientation::Portrait:
    case InterfaceOrientation::Unknown:
      break;
  }
  return Rect(0, 0, w, bar);
}

// This is the complement of statusBarFrame for the same orientation. Upside down on the pad it
// gives (0, 0, 768, 1004).
Rect DeviceProfile::applicationFrame(InterfaceOrientation orientation) const {
  const double w = screenWidthPoints;
  const double h = screenHeightPoints;
  const double bar = statusBarHeight;
  switch (orientation) {
    case InterfaceOrientation::PortraitUpsideDown:
      return Rect(0, 0, w, h - bar);
    case InterfaceOrientation::LandscapeLeft:
      return Rect(bar, 0, w - bar, h);
    case InterfaceOrientation::LandscapeRight:
      return Rect(0, 0, w - bar, h);
    case InterfaceOrientation::Portrait:
    case InterfaceOrientation::Unknown:
      break;
  }
  return Rect(0, bar, w, h - bar);
}

}  // namespace farview::device
