// The application program `farview` end to end: the demo tour against the reference service (and what
// its snapshots show, at chosen pixels), its usage errors, and which binaries carry the program's own
// throw.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "app/config/AppConfiguration.h"
#include "device/gl/RgbaImage.h"
#include "device/ui/Bundle.h"
#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {
namespace {

constexpr const char* kProductKey = "app-e2e-product-key";
constexpr const char* kProductSecret = "app-e2e-product-secret-6f1d";
// The demo account the tour types in the settings.
constexpr const char* kAccount = "demo@example.com";
constexpr const char* kPassword = "demo-password";

// ---- What the snapshots show. They are the whole portrait screen at scale 2 (640 x 960 pixels): the
// status bar (20 points), the ad strip (50), then the main screen; the toolbar's top edge is 44 points
// above the bottom.

constexpr int kScale = 2;
constexpr int kAdStripTop = 20 * kScale;
constexpr int kAdStripBottom = 70 * kScale;
constexpr int kToolbarTop = (480 - 44) * kScale;

std::string text(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

int luma(Rgb c) { return (c.r * 299 + c.g * 587 + c.b * 114) / 1000; }

// The pictures of a looped test pattern as the service streams them, decoded by ffmpeg to RGB.
struct Pattern {
  int width = 0;
  int height = 0;
  std::vector<std::string> frames;  // width * height * 3 bytes each
};

Pattern decodePattern(const std::string& h264, int width, int height, const std::string& scratchFile) {
  Pattern pattern;
  pattern.width = width;
  pattern.height = height;
  const ProcessResult decoded = runProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                            h264, "-f", "rawvideo", "-pix_fmt", "rgb24", scratchFile});
  EXPECT_EQ(decoded.status, 0) << h264;
  const std::string all = readText(scratchFile);
  const std::size_t size = static_cast<std::size_t>(width) * height * 3;
  for (std::size_t at = 0; at + size <= all.size(); at += size) pattern.frames.push_back(all.substr(at, size));
  EXPECT_GT(pattern.frames.size(), 10u) << h264;
  return pattern;
}

// How far the screen's remote picture is from the pattern: the mean difference per channel (0..255) at
// a grid of the pattern's pixels, for the frame and the picture's top edge on the screen that fit best.
// The picture fills the screen's width (one pattern pixel is kScale screen pixels); its top edge lies
// somewhere below the ad strip.
double patternDistance(const device::RgbaImage& shot, const Pattern& pattern) {
  constexpr int kStep = 8;  // pattern pixels between samples
  double best = 1e9;
  for (int top = kAdStripBottom; top + pattern.height * kScale <= kToolbarTop; top += 2) {
    for (const std::string& frame : pattern.frames) {
      long total = 0;
      int samples = 0;
      for (int y = kStep / 2; y < pattern.height; y += kStep) {
        for (int x = kStep / 2; x < pattern.width; x += kStep) {
          const Rgb seen = pixel(shot, x * kScale + 1, top + y * kScale + 1);
          const auto* want = reinterpret_cast<const unsigned char*>(frame.data()) + (y * pattern.width + x) * 3;
          total += std::abs(seen.r - want[0]) + std::abs(seen.g - want[1]) + std::abs(seen.b - want[2]);
          samples += 3;
        }
      }
      best = std::min(best, static_cast<double>(total) / samples);
    }
  }
  return best;
}

// The demo tour on each way of drawing, asked for explicitly (on: OpenGL ES 2 on the headless context;
// off: the canvas).
class AppProgramPaths : public testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { unsetenv("FARVIEW_GLES2"); }
};

TEST_P(AppProgramPaths, DemoTourPassesEveryStepAndTheServiceSawWhatWasDone) {
  setenv("FARVIEW_GLES2", GetParam(), 1);
  const NoSessionBus headless;  // as the demo runs: the keychain file keeps the password
  setenv("FARVIEW_PRODUCT_KEY", kProductKey, 1);
  setenv("FARVIEW_PRODUCT_SECRET", kProductSecret, 1);
  setenv("FARVIEW_ACCOUNT_PASSWORD", kPassword, 1);
  ScratchDir state;
  const CertSet& certs = testCertificates();
  PeerProcess service("reference_service.py", {"--state", state.path().string(), "--certs", certs.dir, "--media",
                                               mediaFolder(), "--answer-commands", "--ad-networks", "--account",
                                               kAccount, "--photos", state.file("photos")});
  const std::string base = "https://localhost:" + std::to_string(service.port());
  setenv("FARVIEW_SERVICE_ADDRESS", base.c_str(), 1);
  setenv("FARVIEW_AD_ADDRESS", (base + "/ad_banner").c_str(), 1);
  setenv("FARVIEW_CA_FILE", certs.caCert.c_str(), 1);
  setenv("XDG_DATA_HOME", state.file("data").c_str(), 1);
  setenv("FARVIEW_PHOTOS_FOLDER", state.file("photos").c_str(), 1);

  const ProgramRun tour =
      runProgram({"--tour", std::string(FARVIEW_SOURCE_DIR) + "/resources/tours/demo.json", "--snapshots", state.file("shots")});
  EXPECT_EQ(tour.exitStatus, 0) << tour.output << tour.errors;
  EXPECT_NE(tour.errors.find(std::string("(gles2 ") + GetParam() + ")"), std::string::npos) << tour.errors;
  ASSERT_FALSE(tour.lines.empty());
  const Json::Value& summary = tour.lines.back();
  EXPECT_EQ(summary["event"].asString(), "summary");
  EXPECT_TRUE(summary["failure"].isNull()) << summary["failure"].asString();
  EXPECT_GT(summary["steps"].asInt(), 20);
  EXPECT_EQ(summary["steps_passed"].asInt(), summary["steps"].asInt());
  ASSERT_EQ(summary["snapshots"].size(), 16u);
  for (const Json::Value& name : summary["snapshots"]) {
    EXPECT_GT(std::filesystem::file_size(state.path() / "shots" / name.asString()), 1000u) << name;
  }

  // What the person did reached the browser: the typed address in UTF-8, the new page and the switch
  // to it, "Hello" (five keys, the capital with its shift) and the arrow.
  std::vector<std::string> commands;
  int keys = 0;
  for (const Json::Value& message : service.events("message")) {
    if (message["type"].asString() == "c") commands.push_back(message["text"].asString());
    if (message["type"].asString() == "k") ++keys;
  }
  auto sent = [&](const std::string& command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  };
  EXPECT_TRUE(sent("go example.org/gr\u00fc\u00dfe"));
  EXPECT_TRUE(sent("window"));
  EXPECT_TRUE(sent("show 1"));
  EXPECT_GE(keys, 6 * 2);
  // The photo picked in the picker: the camera's sideways photo, uploaded upright.
  const std::vector<Json::Value> uploads = service.events("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["width"].asInt(), 480);
  EXPECT_EQ(uploads[0]["height"].asInt(), 640);
  // The account typed in the settings logged in (a second session after the device's own), and closing
  // the application fetched the stop address with that account.
  EXPECT_EQ(service.events("session_connection").size(), 2u);
  const std::vector<Json::Value> stops = service.events("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops[0]["match"].asBool());
  // A banner came, was shown, and its showing was reported.
  EXPECT_FALSE(service.events("ad_banner").empty());
  std::size_t shown = 0;
  for (const Json::Value& metric : service.events("ad_metric")) shown += metric["path"].asString() == "/ad_shown";
  EXPECT_GE(shown, 1u);

  // What the person saw, at chosen pixels of the snapshots.
  const std::filesystem::path shots = state.path() / "shots";
  auto load = [&](const std::string& name) {
    device::RgbaImage image;
    std::string error;
    EXPECT_TRUE(device::loadPng((shots / (name + ".png")).string(), &image, &error)) << error;
    if (image.width != 640 || image.height != 960) ADD_FAILURE() << name << ": " << image.width << "x" << image.height;
    return image;
  };
  const device::RgbaImage login = load("01c-login");
  const device::RgbaImage browsing = load("02-browsing");
  const device::RgbaImage pages = load("07-new-page");
  const device::RgbaImage secondPage = load("08-page-2");
  const device::RgbaImage stopped = load("10-stopped");
  const device::RgbaImage keyboard = load("05-keyboard");
  if (login.width != 640 || browsing.width != 640 || pages.width != 640 || secondPage.width != 640 ||
      stopped.width != 640) {
    return;
  }

  // Before the login: the status line (dark text on its white ground) and the login button.
  auto dark = [](Rgb c) { return luma(c) < 80; };
  auto white = [](Rgb c) { return near(c, {255, 255, 255}, 8); };
  EXPECT_GT(countPixels(login, 40, 320, 560, 120, white), 40000) << "the status line's ground";
  EXPECT_GT(countPixels(login, 40, 320, 560, 120, dark), 500) << "the status line's text";
  // The login button: mid grey, its dark title in the middle.
  auto buttonGrey = [](Rgb c) { return c.r == c.g && c.g == c.b && c.r >= 110 && c.r <= 170; };
  for (const auto* shot : {&login, &stopped}) {
    const char* which = shot == &login ? "before the login" : "after the stop";
    EXPECT_GT(countPixels(*shot, 230, 530, 180, 50, buttonGrey), 5000) << "login button " << which;
    EXPECT_GT(countPixels(*shot, 270, 540, 100, 30, dark), 100) << "login button's title " << which;
  }

  // While browsing: the banner in the ad strip, in one network's two colours, left half and right half.
  const std::vector<std::pair<Rgb, Rgb>> banners{{{0x1E, 0x88, 0xE5}, {0xFB, 0xC0, 0x2D}},
                                                 {{0x55, 0x8B, 0x2F}, {0xEE, 0xEE, 0xEE}}};
  for (const auto* shot : {&browsing, &secondPage}) {
    const Rgb left = pixel(*shot, 160, (kAdStripTop + kAdStripBottom) / 2);
    const Rgb right = pixel(*shot, 480, (kAdStripTop + kAdStripBottom) / 2);
    EXPECT_TRUE(std::any_of(banners.begin(), banners.end(), [&](const auto& colours) {
      return near(left, colours.first, 4) && near(right, colours.second, 4);
    })) << "banner " << text(left) << " " << text(right);
  }
  // The address bar right below the strip: its light blue-grey ground.
  EXPECT_TRUE(near(pixel(browsing, 600, kAdStripBottom + 10), {0xBF, 0xC7, 0xD1}, 6))
      << "address bar " << text(pixel(browsing, 600, kAdStripBottom + 10));
  // The toolbar's light top line over its darker gloss.
  for (int x : {20, 320, 620}) {
    EXPECT_GT(luma(pixel(browsing, x, kToolbarTop)), 190) << "toolbar's top line at " << x;
    EXPECT_LT(luma(pixel(browsing, x, kToolbarTop + 4)), 120) << "below the toolbar's top line at " << x;
  }

  // The remote page: the streamed test pattern's picture, and after the switch to the second page, the
  // second page's own pattern.
  const Json::Value listening = service.events("listening").at(0);
  const Pattern first = decodePattern(listening["video"].asString(), 320, 240, state.file("first.rgb"));
  const Pattern second = decodePattern(listening["video2"].asString(), 320, 240, state.file("second.rgb"));
  const double browsingFirst = patternDistance(browsing, first);
  EXPECT_LT(browsingFirst, 12.0) << "the first page shows the first pattern";
  EXPECT_GT(patternDistance(browsing, second), 3 * browsingFirst);
  const double pageTwoSecond = patternDistance(secondPage, second);
  EXPECT_LT(pageTwoSecond, 12.0) << "the second page shows the second pattern";
  EXPECT_GT(patternDistance(secondPage, first), 3 * pageTwoSecond);

  // Below the second page's picture (it ends 240 points below the ad strip), down to the toolbar: black
  // on either path, nothing of the first page's picture, zoomed by the pinch, left there (the Stop and
  // Keys buttons aside).
  auto black = [](Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; };
  const int bandTop = kAdStripBottom + 240 * kScale + 4;
  EXPECT_EQ(countPixels(secondPage, 0, bandTop, 440, kToolbarTop - 4 - bandTop, black), 440 * (kToolbarTop - 4 - bandTop))
      << "below the second page's picture";

  // The keyboard: the key toolbar's "Done" wholly on the screen (its grey face ends before the screen's
  // right edge, its dark title on it), and the drawn keys' labels ("q", the first key, in dark ink on
  // its light face, just below the toolbar's top row of keys).
  if (keyboard.width == 640) {
    auto face = [](Rgb c) { return c.r >= 110 && c.r <= 175 && std::abs(c.r - c.b) < 30; };
    const int doneY = (264 - 44 + 22) * kScale;
    EXPECT_TRUE(face(pixel(keyboard, 628, doneY))) << text(pixel(keyboard, 628, doneY));
    EXPECT_FALSE(face(pixel(keyboard, 637, doneY))) << text(pixel(keyboard, 637, doneY));
    EXPECT_GT(countPixels(keyboard, 540, doneY - 14, 88, 28, dark), 60) << "\"Done\"";
    EXPECT_GT(countPixels(keyboard, 24, 1080 / 2, 50, 60, dark), 40) << "the \"q\" key's label";
  }

  // The page list: the page on display (the first, "example.org/grüße") carries the checkmark, in the
  // right end of its row; the new page's row none.
  auto checkmark = [](Rgb c) { return near(c, {51, 79, 133}, 40) && c.b > c.r + 40; };
  const int firstRow = 188;   // the first row's top; rows are 44 points high
  EXPECT_GT(countPixels(pages, 560, firstRow, 80, 88, checkmark), 30) << "checkmark of the first row";
  EXPECT_EQ(countPixels(pages, 560, firstRow + 88, 80, 88, checkmark), 0) << "no checkmark on the second";

  // Turned to landscape: the snapshot is upright in the interface's orientation (960 x 640 pixels), the
  // toolbar's light top line runs across the turned width, 44 points above the foot.
  device::RgbaImage landscape;
  std::string landscapeError;
  ASSERT_TRUE(device::loadPng((shots / "08a-landscape.png").string(), &landscape, &landscapeError)) << landscapeError;
  ASSERT_EQ(landscape.width, 960);
  ASSERT_EQ(landscape.height, 640);
  for (int x : {20, 480, 940}) {
    EXPECT_GT(luma(pixel(landscape, x, (320 - 44) * kScale)), 190) << "landscape toolbar's top line at " << x;
  }

  // Nothing secret in the program's lines and log, the service's log, or a data file outside the
  // keychain; typed text is not echoed by the tour.
  for (const std::string& text : textsLeftBy(tour, service, state.path() / "data")) {
    EXPECT_EQ(text.find(kProductSecret), std::string::npos);
    EXPECT_EQ(text.find(kPassword), std::string::npos);
  }
  EXPECT_EQ(tour.output.find("example.org"), std::string::npos);
  EXPECT_EQ(tour.output.find("Hello"), std::string::npos);

  // A good run's log holds only these lines: the application's own, the engine's notes of how this
  // system differs from the device, and none of the decoder library's.
  const std::vector<std::regex> listed{
      std::regex("farview: Data file not returned in documents"),
      std::regex("farview: drawing with (OpenGL ES 2|the canvas) \\(gles2 (on|off)\\)"),
      // The session's first picture may name its page before the page's own message has made it (on the
      // canvas a picture is drawn as soon as it is decoded): the page list keeps its row.
      std::regex("Would have crashed since index is out of bounds"),
      std::regex("farview: passwords are kept in the file .*/Keychain/keychain\\.plist \\(mode 0600\\), not in a "
                 "keyring: no session bus"),
      std::regex("Broker returned in [0-9]+\\.[0-9]+s"),
      std::regex("Round-robin priority -?[0-9]+ refused; the calling thread keeps its scheduling"),
      std::regex("Real-time thread priority refused \\([^)]*\\); threads keep their default scheduling"),
      std::regex("Video decoder behind the stream: dropped [0-9]+ pictures"),
      std::regex("farview: Login completed"),
      std::regex("farview: Ad Network (AdMob|GreyStripe)AdNetwork selected"),
      std::regex("farview: Ad (ready|displaying) for (AdMob|GreyStripe)AdNetwork"),
      std::regex("farview: page renamed to (https://www\\.example\\.com/|Test pattern, moving|example\\.org/gr\u00fc\u00dfe|photo\\.example|alert\\.example)"),
      std::regex("farview: New window with name (Test pattern:0|Page 2:1)"),
      std::regex("farview: showing login Account"),
      std::regex("farview: Stopping due to new login info"),
      std::regex("farview: Client stopping after [0-9]+\\.[0-9]+s"),
      std::regex("should change: replacement of length 1 at location [0-9]+"),
      std::regex("text changed length [0-9]+"),
      std::regex("farview: arrow 75 key (down|up)"),
      std::regex("farview: Stopping because user pressed disconnect"),
      std::regex("farview: Shouldn't happen but ad net work was dealloc"),
  };
  std::istringstream errors(tour.errors);
  for (std::string line; std::getline(errors, line);) {
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const std::regex& r) { return std::regex_match(line, r); }))
        << "not a listed line: " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Gles2, AppProgramPaths, testing::Values("on", "off"));

TEST(AppProgram, UsageErrorsEndWithStatusTwoAndSayWhy) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ScratchDir state;
  setenv("XDG_DATA_HOME", state.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", state.path().c_str(), 1);
  const std::vector<std::vector<std::string>> cases{
      {"--bogus"}, {"--tour"}, {"--snapshots", state.file("shots")}, {"--tour", state.file("missing.json")},
      {"--window"}, {"--device", "tablet"}, {"--device"}};
  for (const auto& arguments : cases) {
    const ProgramRun result = runProgram(arguments);
    EXPECT_EQ(result.exitStatus, 2) << arguments[0];
    EXPECT_NE(result.errors.find("farview: "), std::string::npos) << arguments[0];
    EXPECT_TRUE(result.output.empty()) << arguments[0];
  }
  // The keyring demanded where no session bus is: one line.
  const NoSessionBus noBus;
  const ScopedEnv keyringOnly("FARVIEW_PASSWORD_STORE", "keyring");
  const ScopedEnv secret("FARVIEW_PRODUCT_SECRET", "usage-test-secret");
  const ScopedEnv address("FARVIEW_SERVICE_ADDRESS", "https://localhost:9");
  const ProgramRun result = runProgram({});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.errors, "farview: password_store is keyring, but there is no keyring: no session bus\n");
  // Asked for help: the usage, every option and where the configuration comes from; nothing else runs.
  const ProcessResult help = runProcess({FARVIEW_PROGRAM, "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"usage: farview", "--window", "--tour FILE", "--snapshots DIR", "--version",
                           "FARVIEW_CONFIG", "$XDG_CONFIG_HOME/farview/farview.conf", "~/.config/farview/farview.conf",
                           "FARVIEW_SERVICE_ADDRESS", "FARVIEW_PRODUCT_SECRET", "FARVIEW_CA_FILE", "XDG_DATA_HOME"}) {
    EXPECT_NE(help.output.find(part), std::string::npos) << part;
  }
  // Every setting, by its variable and by its name in the file.
  for (const AppConfiguration::SettingName& setting : AppConfiguration::settingNames()) {
    EXPECT_NE(help.output.find(std::string(setting.variable) + " (" + setting.fileName + ")"), std::string::npos)
        << setting.fileName;
  }
  // Asked for its version: its name and the bundle's version, nothing else runs; so wherever on the
  // command line it is asked.
  const std::string version = device::Bundle(std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources").version();
  ASSERT_NE(version, "");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"--device", "pad", "--version", "--bogus"}}) {
    std::vector<std::string> argv{FARVIEW_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramRun answer = runToEnd(argv);
    EXPECT_EQ(answer.exitStatus, 0) << answer.errors;
    EXPECT_EQ(answer.output, "farview " + version + "\n");
    EXPECT_EQ(answer.errors, "");
  }
}

// The program defines the exception hook's __cxa_throw; the session runner and the test binaries keep
// the runtime's own.
TEST(AppProgram, OnlyTheProgramDefinesItsOwnThrow) {
  auto definesThrow = [](const std::string& binary) {
    const ProcessResult symbols = runProcess({"nm", "--defined-only", binary});
    EXPECT_EQ(symbols.status, 0) << binary;
    return symbols.output.find(" T __cxa_throw\n") != std::string::npos;
  };
  EXPECT_TRUE(definesThrow(FARVIEW_PROGRAM));
  EXPECT_FALSE(definesThrow(FARVIEW_SESSION_RUNNER));
  EXPECT_FALSE(definesThrow(std::filesystem::read_symlink("/proc/self/exe").string()));
}

}  // namespace
}  // namespace farview::test
