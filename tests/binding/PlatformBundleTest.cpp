#include <gtest/gtest.h>

#include <fstream>

#include "binding/PlatformiOS.h"
#include "device/runloop/MainLoop.h"
#include "device/store/PropertyList.h"
#include "tests/support/ScratchDir.h"

namespace Tessera {
namespace {

using farview::device::DeviceProfile;
using farview::device::MainLoop;

struct PlatformBundleTest : ::testing::Test {
  farview::test::ScratchDir temp;
  MainLoop loop{MainLoop::ClockMode::Virtual};

  PlatformiOS::Settings settings() {
    PlatformiOS::Settings s;
    s.dataRoot = temp.path() / "farview";
    s.mainLoop = &loop;
    return s;
  }
};

TEST_F(PlatformBundleTest, ProductAndVersionComeFromTheBundle) {
  // The application's own bundle.
  EXPECT_EQ("com.farview.browser", PlatformiOS(settings()).getProd());
  EXPECT_EQ("1.0", PlatformiOS(settings()).getVersion());

  // Another bundle, its Info.plist binary.
  const std::filesystem::path folder = temp.path() / "Other.app";
  std::filesystem::create_directories(folder);
  farview::device::PlistPtr info(plist_new_dict());
  plist_dict_set_item(info.get(), "CFBundleIdentifier", plist_new_string("com.example.viewer"));
  plist_dict_set_item(info.get(), "CFBundleVersion", plist_new_string("3.4.5"));
  std::ofstream(folder / "Info.plist", std::ios::binary) << *farview::device::binaryPropertyList(info.get());
  PlatformiOS::Settings other = settings();
  other.bundleFolder = folder;
  PlatformiOS platform(other);
  EXPECT_EQ("com.example.viewer", platform.getProd());
  EXPECT_EQ("3.4.5", platform.getVersion());
  EXPECT_EQ("com.example.viewer", platform.settings().bundleIdentifier);

  // Values given in the settings win.
  other.bundleIdentifier = "com.example.given";
  EXPECT_EQ("com.example.given", PlatformiOS(other).getProd());
  EXPECT_EQ("3.4.5", PlatformiOS(other).getVersion());
}

TEST_F(PlatformBundleTest, TheThreeDeviceProfiles) {
  struct Case {
    DeviceProfile profile;
    const char* name;
    const char* model;
    int width, height;
    float scale;
  };
  for (const Case& c : {Case{DeviceProfile::phone(), "iPhone", "iPhone3,1", 640, 960, 2.0f},
                        Case{DeviceProfile::tallPhone(), "iPhone5", "iPhone5,1", 640, 1136, 2.0f},
                        Case{DeviceProfile::pad(), "iPad", "iPad2,1", 768, 1024, 1.0f}}) {
    PlatformiOS::Settings s = settings();
    s.profile = c.profile;
    PlatformiOS platform(s);
    EXPECT_EQ(c.name, platform.getDeviceName());
    EXPECT_EQ(c.model, platform.getModel());
    EXPECT_EQ("iOS 6.1", platform.getOs());
    EXPECT_EQ(c.width, platform.getScreenWidth());
    EXPECT_EQ(c.height, platform.getScreenHeight());
    EXPECT_EQ(c.scale, platform.getScaleFactor());
  }
}

}  // namespace
}  // namespace Tessera
