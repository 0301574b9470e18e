/*
 * Checks the three fixed device profiles (a phone, a taller phone and a tablet) against their
 * model names, system strings, screen sizes, scales and keyboard heights. It then checks how each
 * profile splits its screen into a 20-point status bar and an application frame for every
 * orientation. Both tests loop over a case table under SCOPED_TRACE, so a failure names the
 * profile (and orientation) it came from. A final check pins the default-built profile to the
 * phone model, not the tall one.
 */
#include "device/ui/DeviceProfile.h"

#include <gtest/gtest.h>

namespace farview::device {
namespace {

TEST(DeviceProfile, TheThreeDevices) {
  struct Case {
    DeviceProfile profile;
    DeviceProfile::Idiom idiom;
    const char* localizedModel;
    double width, height, scale, keyboardPortrait, keyboardLandscape;
  };
  using Idiom = DeviceProfile::Idiom;
  // The tall phone differs from the phone only in height, 568 against 480. A phone's landscape
  // keyboard (162) is shorter than its portrait one (216), while the pad's landscape keyboard
  // (352) is taller than its portrait one (264).
  for (const Case& k : {Case{DeviceProfile::phone(), Idiom::Phone, "iPhone", 320, 480, 2, 216, 162},
                        Case{DeviceProfile::tallPhone(), Idiom::Phone, "iPhone", 320, 568, 2, 216, 162},
                        Case{DeviceProfile::pad(), Idiom::Pad, "iPad", 768, 1024, 1, 264, 352}}) {
    SCOPED_TRACE(k.profile.model);
    EXPECT_EQ("6.1", k.profile.systemVersion);
    EXPECT_EQ("iOS", k.profile.systemName);
    EXPECT_EQ(k.idiom, k.profile.idiom);
    EXPECT_EQ(k.localizedModel, k.profile.localizedModel);
    EXPECT_EQ(Rect(0, 0, k.width, k.height), k.profile.screenBounds());
    EXPECT_EQ(k.scale, k.profile.screenScale);
    EXPECT_TRUE(k.profile.hasCamera);
    EXPECT_EQ(20, k.profile.statusBarHeight);
    EXPECT_EQ(60, k.profile.refreshRate);
    // Upside-down portrait shares the portrait height, and both landscape sides share the
    // landscape height, so only the axis of the orientation matters.
    EXPECT_EQ(k.keyboardPortrait, k.profile.keyboardHeight(InterfaceOrientation::Portrait));
    EXPECT_EQ(k.keyboardPortrait, k.profile.keyboardHeight(InterfaceOrientation::PortraitUpsideDown));
    EXPECT_EQ(k.keyboardLandscape, k.profile.keyboardHeight(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(k.keyboardLandscape, k.profile.keyboardHeight(InterfaceOrientation::LandscapeRight));
  }
  // The default profile is the phone the service expects.
  const DeviceProfile defaults;
  // The default profile must stay the original phone model, distinct from the tall one, even
  // though width and scale alone cannot tell them apart.
  EXPECT_EQ("iPhone3,1", defaults.model);
  EXPECT_EQ(320, defaults.screenWidthPoints);
  EXPECT_EQ(2.0, defaults.screenScale);
  EXPECT_NE(DeviceProfile::tallPhone().model, defaults.model);
}

TEST(DeviceProfile, ApplicationFrameAndStatusBar) {
  struct Case {
    DeviceProfile profile;
    InterfaceOrientation orientation;
    Rect application, statusBar;
  };
  using O = InterfaceOrientation;
  const DeviceProfile phone = DeviceProfile::phone();
  const DeviceProfile pad = DeviceProfile::pad();
  // In portrait the 20-point bar takes the top, leaving 480 - 20 = 460 from y 20; upside down the
  // bar moves to y 460. In landscape the bar becomes a 20-wide column in the unrotated screen's
  // coordinates, at x 0 for LandscapeLeft and x 300 for LandscapeRight.
  for (const Case& k : {Case{phone, O::Portrait, Rect(0, 20, 320, 460), Rect(0, 0, 320, 20)},
                        Case{phone, O::PortraitUpsideDown, Rect(0, 0, 320, 460), Rect(0, 460, 320, 20)},
                        Case{phone, O::LandscapeLeft, Rect(20, 0, 300, 480), Rect(0, 0, 20, 480)},
                        Case{phone, O::LandscapeRight, Rect(0, 0, 300, 480), Rect(300, 0, 20, 480)},
                        Case{DeviceProfile::tallPhone(), O::Portrait, Rect(0, 20, 320, 548), Rect(0, 0, 320, 20)},
                        Case{pad, O::Portrait, Rect(0, 20, 768, 1004), Rect(0, 0, 768, 20)},
                        Case{pad, O::LandscapeLeft, Rect(20, 0, 748, 1024), Rect(0, 0, 20, 1024)}}) {
    SCOPED_TRACE(::testing::Message() << k.profile.model << " " << static_cast<int>(k.orientation));
    EXPECT_EQ(k.application, k.profile.applicationFrame(k.orientation));
    EXPECT_EQ(k.statusBar, k.profile.statusBarFrame(k.orientation));
    // Together they make the screen.
    EXPECT_EQ(k.profile.screenBounds(), k.application.united(k.statusBar));
  }
}

}  // namespace
}  // namespace farview::device
