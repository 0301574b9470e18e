#include "binding/PlatformiOS.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "binding/Orientation.h"
#include "binding/UrlEncode.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/Pasteboard.h"
#include "device/ui/ViewController.h"
#include "device/ui/Window.h"
#include "engine/broker/Url.h"
#include "tests/support/InjectedFileError.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TextChecks.h"

namespace Tessera {
namespace {

using farview::test::count;
using farview::test::linesOf;

using farview::device::DeviceProfile;
using farview::device::InterfaceOrientation;
using farview::device::MainLoop;

struct PlatformiOSTest : ::testing::Test {
  farview::test::ScratchDir temp;
  MainLoop loop{MainLoop::ClockMode::Virtual};

  PlatformiOS::Settings settings(DeviceProfile profile = {}) {
    PlatformiOS::Settings s;
    s.profile = profile;
    s.dataRoot = temp.path() / "farview";
    s.mainLoop = &loop;
    return s;
  }
  std::unique_ptr<PlatformiOS> make(DeviceProfile profile = {}) {
    return std::make_unique<PlatformiOS>(settings(profile));
  }
};

TEST_F(PlatformiOSTest, DeviceFactsFollowTheProfile) {
  auto platform = make();
  EXPECT_EQ("iOS 6.1", platform->getOs());
  EXPECT_EQ("Apple", platform->getManufacturer());
  EXPECT_EQ("iPhone3,1", platform->getModel());
  EXPECT_EQ("", platform->getUdid());
  EXPECT_EQ("com.farview.browser", platform->getProd());
  EXPECT_EQ("1.0", platform->getVersion());
  EXPECT_TRUE(platform->supportsGles2());  // Mesa's surfaceless display offers OpenGL ES 2

  struct Case {
    DeviceProfile::Idiom idiom;
    double width, height, scale;
    bool screen;
    const char* name;
    int pixelsWide, pixelsHigh;
    float scaleFactor;
  };
  using Idiom = DeviceProfile::Idiom;
  for (const Case& c : {Case{Idiom::Phone, 320, 480, 2.0, true, "iPhone", 640, 960, 2.0f},
                        Case{Idiom::Phone, 320, 568, 2.0, true, "iPhone5", 640, 1136, 2.0f},
                        Case{Idiom::Pad, 768, 1024, 1.0, true, "iPad", 768, 1024, 1.0f},
                        Case{Idiom::Pad, 320, 568, 2.0, true, "iPad", 640, 1136, 2.0f},
                        // Only a scale of exactly 2 counts; 3 reads as 1 and the pixels follow.
                        Case{Idiom::Phone, 414, 736, 3.0, true, "iPhone", 414, 736, 1.0f},
                        Case{Idiom::Phone, 320, 568, 2.0, false, "iPhone", 0, 0, 1.0f}}) {
    DeviceProfile profile;
    profile.idiom = c.idiom;
    profile.screenWidthPoints = c.width;
    profile.screenHeightPoints = c.height;
    profile.screenScale = c.scale;
    profile.hasMainScreen = c.screen;
    auto device = make(profile);
    EXPECT_EQ(c.name, device->getDeviceName()) << c.width << "x" << c.height;
    EXPECT_EQ(c.pixelsWide, device->getScreenWidth()) << c.width << "x" << c.height;
    EXPECT_EQ(c.pixelsHigh, device->getScreenHeight()) << c.width << "x" << c.height;
    EXPECT_EQ(c.scaleFactor, device->getScaleFactor()) << c.width << "x" << c.height;
  }
}

TEST_F(PlatformiOSTest, TimeZoneClipboardAndTimeComeFromTheDevice) {
  auto platform = make();
  EXPECT_FALSE(platform->getTimeZone().empty());
  PlatformiOS::Settings berlin = settings();
  berlin.timeZone = "Europe/Berlin";
  EXPECT_EQ("Europe/Berlin", PlatformiOS(berlin).getTimeZone());

  farview::device::Pasteboard::general().setString("copied text");
  EXPECT_EQ("copied text", platform->getClipboard());

  const double before = platform->getTime();
  loop.advance(std::chrono::milliseconds(1500));
  EXPECT_DOUBLE_EQ(before + 1.5, platform->getTime());
}

TEST(Orientation, TheLandscapeValuesSwap) {
  struct Pair {
    InterfaceOrientation device;
    int engine;
  };
  for (const Pair& p : {Pair{InterfaceOrientation::Unknown, -1}, Pair{InterfaceOrientation::Portrait, 0},
                        Pair{InterfaceOrientation::PortraitUpsideDown, 1}, Pair{InterfaceOrientation::LandscapeRight, 3},
                        Pair{InterfaceOrientation::LandscapeLeft, 2}}) {
    EXPECT_EQ(p.engine, convert(p.device));
    EXPECT_EQ(p.device, convert(p.engine));
  }
  EXPECT_DEATH(convert(static_cast<InterfaceOrientation>(5)), "iosOrientation: 5");
  EXPECT_DEATH(convert(4), "orientation: 4");
}

TEST_F(PlatformiOSTest, OrientationFollowsTheStatusBar) {
  auto platform = make();
  EXPECT_EQ(Platform::ORIENTATION_PORTRAIT, platform->getOrientation());
  platform->setInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(Platform::ORIENTATION_LANDSCAPE_LEFT, platform->getOrientation());
}

// A screen that turns to any orientation.
class TurningScreen : public farview::device::ViewController {
 public:
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return true; }
};

TEST_F(PlatformiOSTest, OrientationFollowsTheDevicesStatusBarAsItTurns) {
  farview::device::Application app(loop, DeviceProfile{});
  app.window().setRootViewController(std::make_shared<TurningScreen>());
  auto platform = make();
  platform->followStatusBar(app);
  EXPECT_EQ(Platform::ORIENTATION_PORTRAIT, platform->getOrientation());
  ASSERT_TRUE(app.rotateTo(InterfaceOrientation::LandscapeRight));
  EXPECT_EQ(Platform::ORIENTATION_LANDSCAPE_RIGHT, platform->getOrientation());
  platform.reset();  // the link ends with the platform object
  EXPECT_TRUE(app.rotateTo(InterfaceOrientation::Portrait));
}

TEST_F(PlatformiOSTest, ALongLogLineIsCutOnACharacterBoundary) {
  auto platform = make();
  const std::string plain(5000, 'a');
  const std::string accented = std::string(4094, 'a') + "\xC3\xA9";  // 4,096 bytes; the 4,095th is inside é
  ::testing::internal::CaptureStderr();
  platform->log("%s", plain.c_str());
  platform->log("%s", accented.c_str());
  platform->log("%d apples", 3);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // Compared as a flag, so that a failure does not print eight thousand letters.
  EXPECT_TRUE(std::string(4095, 'a') + "\n" + std::string(4094, 'a') + "\n" + "3 apples\n" == logged)
      << "line lengths: " << logged.find('\n') << ", " << logged.size();
}

TEST_F(PlatformiOSTest, UrlsParseThroughThePlatform) {
  auto platform = make();
  const Url bare(*platform, "https://h");
  EXPECT_EQ("https://h", bare.getText());
  EXPECT_EQ("h", bare.getHost());
  EXPECT_EQ("", bare.getPath());
  EXPECT_EQ(-1, bare.getPort());
  const Url full(*platform, "https://me%40mail.example:pass%20word@broker.example:8443/a%20b?x=%20");
  EXPECT_EQ("me@mail.example", full.getUser());
  EXPECT_EQ("pass word", full.getPassword());
  EXPECT_EQ(8443, full.getPort());
  EXPECT_EQ("/a b", full.getPath());
  EXPECT_EQ("x=%20", full.getQuery());
  const Url empty(*platform, "");
  EXPECT_EQ("", empty.getHost());
  EXPECT_EQ(-1, empty.getPort());
  const Url junk(*platform, "no url here");
  EXPECT_EQ("", junk.getText());
  EXPECT_EQ(-1, junk.getPort());

  EXPECT_EQ("a%20b%26c%2F", Url::encode(*platform, "a b&c/"));
  EXPECT_EQ("", Url::encode(*platform, ""));
  EXPECT_EQ("x%3Dy%26z%C3%A9", urlEncode("x=y&z\xC3\xA9"));
  std::unique_ptr<PlatformUrl> parser(platform->createUrl(""));
  EXPECT_EQ("a b", parser->decode("a%20b"));
}

struct UidStoreTest : PlatformiOSTest {
  std::filesystem::path keychainFile() { return temp.path() / "farview" / "Keychain" / "keychain.plist"; }
  std::filesystem::path defaultsFile() {
    return temp.path() / "farview" / "Preferences" / "com.farview.browser.plist";
  }
  std::optional<std::string> keychainValue(PlatformiOS& platform, const std::string& host) {
    return platform.keychainWrapper().keychainStringFromMatchingIdentifier("UID[" + host + "]");
  }
  std::optional<std::string> storedDefault(const std::string& host) {
    return farview::device::UserDefaults(defaultsFile()).stringForKey("UID[" + host + "]");
  }
};

TEST_F(UidStoreTest, NothingStoredReadsEmptyAndWritesNothing) {
  auto platform = make();
  EXPECT_EQ("", platform->getUid(Url(*platform, "https://broker.example/")));
  EXPECT_FALSE(std::filesystem::exists(keychainFile()));
  EXPECT_FALSE(std::filesystem::exists(defaultsFile()));
}

TEST_F(UidStoreTest, AUidIsKeptPerHostInBothStores) {
  auto platform = make();
  platform->setUid(Url(*platform, "https://broker.example:8443/register"), "uid-1");
  EXPECT_EQ("uid-1", platform->getUid(Url(*platform, "https://broker.example/other/path")));
  EXPECT_EQ("", platform->getUid(Url(*platform, "https://elsewhere.example/")));
  EXPECT_EQ("uid-1", keychainValue(*platform, "broker.example"));
  EXPECT_EQ("uid-1", storedDefault("broker.example"));

  // A second registration replaces the value: the keychain's duplicate becomes an update.
  platform->setUid(Url(*platform, "https://broker.example/"), "uid-2");
  EXPECT_EQ("uid-2", keychainValue(*platform, "broker.example"));
  EXPECT_EQ("uid-2", storedDefault("broker.example"));
  EXPECT_EQ("uid-2", make()->getUid(Url(*platform, "https://broker.example/")));
}

TEST_F(UidStoreTest, EachStoreRestoresTheOther) {
  const std::string host = "broker.example";
  {
    auto platform = make();
    platform->setUid(Url(*platform, "https://broker.example/"), "uid-1");
  }
  // The user defaults were deleted: the keychain answers and fills them again.
  std::filesystem::remove(defaultsFile());
  {
    auto platform = make();
    EXPECT_EQ("uid-1", platform->getUid(Url(*platform, "https://broker.example/")));
    EXPECT_EQ("uid-1", storedDefault(host));
  }
  // The keychain lost the item: the user defaults answer and the keychain gets it back.
  std::filesystem::remove(keychainFile());
  {
    auto platform = make();
    EXPECT_EQ("uid-1", platform->getUid(Url(*platform, "https://broker.example/")));
    EXPECT_EQ("uid-1", keychainValue(*platform, host));
  }
  // The stores differ: the keychain wins and overwrites the user defaults.
  {
    auto platform = make();
    platform->keychainWrapper().updateKeychainValue("from-keychain", "UID[" + host + "]");
    EXPECT_EQ("from-keychain", platform->getUid(Url(*platform, "https://broker.example/")));
    EXPECT_EQ("from-keychain", storedDefault(host));
  }
}

TEST_F(UidStoreTest, ADamagedStoreIsSetAsideAndTheOtherGivesTheUidBack) {
  const std::string host = "broker.example";
  {
    auto platform = make();
    platform->setUid(Url(*platform, "https://broker.example/"), "uid-1");
  }
  // Random bytes in the keychain's file: moved aside, and the user defaults fill the keychain again.
  { std::ofstream(keychainFile(), std::ios::trunc | std::ios::binary) << std::string("\x93\x00\xff" "bplist\x17", 10); }
  ::testing::internal::CaptureStderr();
  {
    auto platform = make();
    EXPECT_EQ("uid-1", platform->getUid(Url(*platform, "https://broker.example/")));
    EXPECT_EQ("uid-1", keychainValue(*platform, host));
  }
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, count(log, "keychain: the keychain file is damaged")) << log;
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(keychainFile().parent_path()), {}));

  // A FIFO in place of the user defaults' file: the start does not hang, the keychain answers.
  std::filesystem::remove(defaultsFile());
  ASSERT_EQ(0, ::mkfifo(defaultsFile().c_str(), 0600));
  ::testing::internal::CaptureStderr();
  {
    auto platform = make();
    EXPECT_EQ("uid-1", platform->getUid(Url(*platform, "https://broker.example/")));
  }
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, count(log, "user defaults: the file is damaged")) << log;
  EXPECT_EQ("uid-1", storedDefault(host));
}

// A store that does not keep the UID is said after both writes, once while that lasts, with what
// holds the UID then.
TEST_F(UidStoreTest, AStoreThatKeepsNothingIsSaidOnceWithWhatStillHoldsTheUid) {
  auto platform = make();
  const std::filesystem::path keychainFolder = keychainFile().parent_path();
  const std::filesystem::path defaultsFolder = defaultsFile().parent_path();
  std::filesystem::create_directories(keychainFolder.parent_path());
  // A store's folder that is a link to nowhere: no file can be made there, whoever runs the test.
  const auto block = [&](const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_symlink(temp.path() / "gone", folder);
  };
  int registration = 0;
  const auto registerTimes = [&](int times) {
    for (int i = 0; i < times; ++i) {
      platform->setUid(Url(*platform, "https://broker.example/"), "uid-" + std::to_string(++registration));
    }
  };
  ::testing::internal::CaptureStderr();
  block(keychainFolder);
  registerTimes(4);
  block(defaultsFolder);
  registerTimes(4);
  std::filesystem::remove(keychainFolder);
  registerTimes(4);
  std::filesystem::remove(defaultsFolder);
  registerTimes(1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> said;
  for (const std::string& line : linesOf(log)) {
    if (const std::size_t at = line.find("device UID: "); at != std::string::npos) said.push_back(line.substr(at));
  }
  EXPECT_EQ((std::vector<std::string>{
                "device UID: the keychain did not keep it; the user defaults do",
                "device UID: the keychain did not keep it, nor did the user defaults; it is kept for this run only",
                "device UID: the user defaults did not keep it; the keychain does",
                "device UID: the keychain and the user defaults keep it again",
            }),
            said)
      << log;
  EXPECT_EQ(1u, count(log, "keychain: cannot make the folder")) << log;
  EXPECT_EQ(1u, count(log, "user defaults: cannot make the folder")) << log;
  EXPECT_EQ("uid-13", keychainValue(*platform, "broker.example"));
  EXPECT_EQ("uid-13", storedDefault("broker.example"));
}

// A UID registered while a store that may hold one cannot be read is kept for this run only and
// written nowhere; once both stores are read, a stored UID wins, and when neither holds one the run's
// is written to both.
TEST_F(UidStoreTest, AUidRegisteredWhileAStoreIsUnreadIsKeptForTheRunUntilBothAreRead) {
  struct Case {
    const char* name;
    bool keychainUnread;        // else the user defaults' file
    bool defaultsHoldOld;       // the user defaults' file holds "old" for the host
    const char* before;         // getUid before the registration, while unread
    const char* during;         // getUid after it, while unread
    const char* after;          // getUid once both are read, and what both stores then hold
  };
  const Case cases[] = {
      {"user defaults unread, holding the old UID", false, true, "", "new", "old"},
      {"user defaults unread, holding none", false, false, "", "new", "new"},
      {"keychain unread, the user defaults holding the old UID", true, true, "old", "old", "old"},
      {"keychain unread, the user defaults holding none", true, false, "", "new", "new"},
  };
  const std::string host = "broker.example";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temp.path() / "farview");
    // Both files are there: another host's UID in both, and maybe this host's old one in the user defaults.
    {
      auto seed = make();
      seed->setUid(Url(*seed, "https://other.example/"), "other");
    }
    if (c.defaultsHoldOld) {
      farview::device::UserDefaults defaults(defaultsFile());
      defaults.setString(UidStore::keyForHost(host), "old");
      ASSERT_TRUE(defaults.synchronize());
    }
    const std::optional<std::string> keychainBytes = farview::test::fileBytes(keychainFile());
    const std::optional<std::string> defaultsBytes = farview::test::fileBytes(defaultsFile());
    ::testing::internal::CaptureStderr();
    std::unique_ptr<PlatformiOS> platform;
    {
      const farview::test::InjectedFileError unread(c.keychainUnread ? keychainFile() : defaultsFile(),
                                                    farview::device::LocalFileStep::Open, EACCES);
      platform = make();
      const Url url(*platform, "https://broker.example/");
      EXPECT_EQ(c.before, platform->getUid(url));
      platform->setUid(url, "new");
      EXPECT_EQ(c.during, platform->getUid(url));
      EXPECT_EQ(c.during, platform->getUid(url));
      EXPECT_EQ(keychainBytes, farview::test::fileBytes(keychainFile()));
      EXPECT_EQ(defaultsBytes, farview::test::fileBytes(defaultsFile()));
    }
    EXPECT_EQ(c.after, platform->getUid(Url(*platform, "https://broker.example/")));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.after, keychainValue(*platform, host));
    EXPECT_EQ(c.after, storedDefault(host));
    EXPECT_EQ("other", storedDefault("other.example"));
    EXPECT_EQ(1u, count(log, "; the one registered now is kept for this run only")) << log;
  }
}

TEST(PlatformiOSInstance, IsMadeOnceFromTheConfiguredSettings) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  farview::test::ScratchDir temp;
  PlatformiOS::Settings settings;
  settings.profile.systemVersion = "7.0";
  settings.dataRoot = temp.path();
  settings.caFile = (temp.path() / "ca.pem").string();
  PlatformiOS::configure(settings);
  PlatformiOS& platform = PlatformiOS::instance();
  EXPECT_EQ(&platform, &PlatformiOS::instance());
  EXPECT_EQ("iOS 7.0", platform.getOs());
  EXPECT_EQ(settings.caFile, platform.httpsClient().settings().caFile);
  EXPECT_EQ(&MainLoop::main(), &platform.mainLoop());
  EXPECT_DEATH(PlatformiOS::configure(settings), "process.taken");
}

}  // namespace
}  // namespace Tessera
