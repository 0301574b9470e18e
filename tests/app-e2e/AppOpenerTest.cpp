// The application program `farview` and what a person opens outside it: the system's opener for every
// address (the rating prompt's, an alert's, the server's, a banner's, the account's), and the photo
// picker the server opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "device/gl/RgbaImage.h"
#include "tests/app-e2e/LifeCycle.h"

namespace farview::test {
namespace {

// Everything a person opens outside the application reaches the system's opener (here a script that
// records its argument), once each with its own address: the rating prompt's review page, an alert's
// "Open", the server's 'u' addresses of the allowed schemes, a banner's click and "Manage Account"; a 'u'
// with a script reaches nothing, and no address is logged. In the same run the photo picker that the
// server's 'm' opens shows the library's thumbnails and "Cancel" (a PNG); cancelled, the main screen
// takes the next tap; a second 'm' and a tap on the camera's sideways photo upload it upright.
TEST_F(AppLifeCycle, AddressesReachTheOpenerAndThePickerUploadsAnUprightPhoto) {
  const bool rating = hasDefaultRoute();  // the rating prompt's network check needs a route out
  const std::filesystem::path record = recordingOpener();
  const std::string photos = (m_state.path() / "photos").string();
  const std::string scenario = writePrivate(m_state.path() / "scenario.json", R"json({"sessions": [{"stream": {"answers":
      {"go links.example": [{"kind": "u", "address": "http://links.example/page?x=1"},
                            {"kind": "u", "address": "mailto:someone@example.com"},
                            {"kind": "u", "address": "tel:+15551234"},
                            {"kind": "u", "address": "javascript:alert(1)"}]}}}]})json");
  startService({"--ad-networks", "--photos", photos, "--scenario", scenario});
  setEnv("FARVIEW_PHOTOS_FOLDER", photos);
  setEnv("FARVIEW_AD_ADDRESS", baseAddress() + "/ad_banner");
  setEnv("FARVIEW_RATING_PROBE_ADDRESS", baseAddress() + "/probe");
  setEnv("FARVIEW_RATING_REVIEW_PAGE", "https://store.example/review?id=APP_ID");
  setEnv("FARVIEW_RATING_STORE_ID", "42");
  writePrivate(dataRoot() / "Preferences" / "com.farview.browser.plist", ratingDueDefaults());

  // Types an address into the address bar and sends it; the bar shows once browsing starts, and after
  // an address was sent the toolbar's "URL" shows it again.
  bool barShown = true;
  const auto go = [&barShown](const std::string& address) {
    const std::string show = barShown ? "" : R"({"kind": "tap", "label": "URL"},)";
    barShown = false;
    return show + R"(
      {"kind": "wait", "until": {"tappable": "Address"}, "limit": 5},
      {"kind": "tap", "label": "Address"},
      {"kind": "type", "text": ")" + address + R"("},
      {"kind": "key", "key": "return"},)";
  };
  std::string steps;
  if (rating) {
    steps += R"({"kind": "wait", "until": {"visible": "Remind me later"}, "limit": 20},
      {"kind": "tap", "label": "Rate Farview"},)";
  }
  // One call of go a statement: the bar's state follows the order of the steps.
  steps += std::string(kWaitBrowsing) + ",";
  steps += go("photo.example");
  steps += R"(
      {"kind": "wait", "until": {"condition": "photos"}, "limit": 10},
      {"kind": "snapshot", "name": "picker"},
      {"kind": "tap", "label": "Cancel"},
      {"kind": "wait", "until": {"hidden": "Photos"}, "limit": 5},
      {"kind": "tap", "label": "Pages"},
      {"kind": "wait", "until": {"tappable": "New"}, "limit": 5},
      {"kind": "tap", "label": "Done"},
      {"kind": "wait", "until": {"hidden": "New"}, "limit": 5},)";
  steps += go("photo.example");
  steps += R"(
      {"kind": "wait", "until": {"condition": "photos"}, "limit": 10},
      {"kind": "tap", "label": "portrait.jpg"},
      {"kind": "wait", "until": {"hidden": "Photos"}, "limit": 10},)";
  steps += go("alert.example");
  steps += R"(
      {"kind": "wait", "until": {"tappable": "Open"}, "limit": 10},
      {"kind": "tap", "label": "Open"},)";
  steps += go("links.example");
  steps += R"(
      {"kind": "wait", "until": {"tappable": "Advertisement"}, "limit": 20},
      {"kind": "tap", "label": "Advertisement"},
      {"kind": "tap", "label": "Settings"},
      {"kind": "wait", "until": {"visible": "Save"}, "limit": 5},
      {"kind": "tap", "label": "Account"},
      {"kind": "tap", "label": "E-mail"},
      {"kind": "type", "text": "demo@example.com"},
      {"kind": "tap", "label": "Password"},
      {"kind": "wait", "until": {"visible": "Manage Account"}, "limit": 5},
      {"kind": "tap", "label": "Manage Account"},
      {"kind": "tap", "label": "Cancel"},
      {"kind": "wait", "until": {"hidden": "Save"}, "limit": 5})";
  const std::string shots = (m_state.path() / "shots").string();
  const ProgramRun run = runProgram(
      {"--tour", tourFile(steps), "--snapshots", shots});
  expectPassed(run);

  std::vector<std::string> expected{"https://alert.example/offer", "http://links.example/page?x=1",
                                    "mailto:someone@example.com", "tel:+15551234",
                                    baseAddress() + "/login?email=demo%40example.com"};
  if (rating) expected.push_back("https://store.example/review?id=42");
  std::vector<std::string> opened = linesOnceThere(record, expected.size() + 1);
  // The banner shown is one network's; its click names that network.
  const auto click = std::find_if(opened.begin(), opened.end(), [](const std::string& address) {
    return address == "https://ads.example/click?network=AdMobAdNetwork" ||
           address == "https://ads.example/click?network=GreyStripeAdNetwork";
  });
  ASSERT_NE(click, opened.end()) << "the banner's click";
  opened.erase(click);
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, opened);
  for (const char* logged : {"links.example/page", "someone@example.com", "15551234", "alert.example/offer",
                             "store.example", "ads.example", "login?email"}) {
    EXPECT_EQ(run.errors.find(logged), std::string::npos) << logged;
  }
  EXPECT_NE(run.errors.find("Not opening an address of the scheme \"javascript\""), std::string::npos);

  // The photo: the camera's sideways picture, uploaded upright (stored 640 x 480, turned by its EXIF).
  const std::vector<Json::Value> uploads = events("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["format"].asString(), "jpeg");
  EXPECT_EQ(uploads[0]["width"].asInt(), 480);
  EXPECT_EQ(uploads[0]["height"].asInt(), 640);
  // The picker as a person saw it: two thumbnails in the grid's first row, "Cancel" light on the bar.
  device::RgbaImage picker;
  std::string error;
  ASSERT_TRUE(device::loadPng(shots + "/picker.png", &picker, &error)) << error;
  const auto notWhite = [](Rgb c) { return c.r < 235 || c.g < 235 || c.b < 235; };
  const auto white = [](Rgb c) { return c.r > 235 && c.g > 235 && c.b > 235; };
  for (int column : {0, 1}) {  // 75-point thumbnails from (4, 68), 4 points apart
    EXPECT_GT(countPixels(picker, (4 + 79 * column) * 2, 68 * 2, 150, 150, notWhite), 150 * 150 * 9 / 10) << column;
  }
  EXPECT_EQ(countPixels(picker, (4 + 79 * 2) * 2, 68 * 2, 150, 150, notWhite), 0) << "only two photos";
  EXPECT_GT(countPixels(picker, 480, 40, 160, 88, white), 200) << "\"Cancel\"";
  expectNoSecret(run, {});
}

}  // namespace
}  // namespace farview::test
