// The two ad network adapters: banner geometry by idiom and strip, the callbacks they turn into the
// manager's events, GreyStripe's failure log and AdMob's full-screen content.

#include <gtest/gtest.h>

#include "app/ads/AdMobAdNetwork.h"
#include "app/ads/GreyStripeAdNetwork.h"
#include "tests/app/AdRig.h"

namespace farview::test {
namespace {

using device::BannerEvent;
using device::DeviceProfile;
using device::Rect;


// Drives AdMobAdNetwork and GreyStripeAdNetwork through AdRig, whose scripted banner clients
// report events on the virtual main loop while the rig's log, metric list and strip record what
// each adapter did. Each test loads a configuration into a fresh manager, reaches an adapter
// through ad_networks() or current_network(), makes its banner report events, then checks views,
// log lines, click metrics and the manager's available weight. The adapters are cast by position
// in ad_networks(), which follows the order of the configuration's entries; both() puts AdMob
// first and GreyStripe second, at 50 each, refreshing every 30 seconds.
Json::Value both() { return AdRig::configuration({{kAdMob, "admob-unit", 50}, {kGrey, "grey-guid", 50}}, 30); }

// A pad strip is 90 high and a phone strip 50, as AdRig builds it; each case gives the frames the
// adapters must produce for that strip.
TEST(AdAdapters, BannersHaveTheirNetworksSizeAndPlaceInTheStrip) {
  struct Case {
    const char* name;
    DeviceProfile profile;
    double stripWidth;
    Rect admobBanner;    // in the strip
    Rect greyContainer;  // in the strip
    Rect greyBanner;     // in the container
  };
  // Pad banners are 728 wide and centred: (768 - 728) / 2 = 20 and (1024 - 728) / 2 = 148; phone
  // banners are 320 by 50 and fill the strip from x = 0.
  for (const Case& c : {Case{"pad 768", DeviceProfile::pad(), 768, {20, 0, 728, 90}, {20, 0, 728, 90}, {0, 0, 728, 90}},
                        Case{"pad 1024", DeviceProfile::pad(), 1024, {148, 0, 728, 90}, {148, 0, 728, 90}, {0, 0, 728, 90}},
                        Case{"phone", DeviceProfile::phone(), 320, {0, 0, 320, 50}, {0, 0, 320, 50}, {0, 0, 320, 50}},
                        Case{"tall phone", DeviceProfile::tallPhone(), 320, {0, 0, 320, 50}, {0, 0, 320, 50}, {0, 0, 320, 50}}}) {
    SCOPED_TRACE(c.name);
    AdRig rig(c.profile, c.stripWidth);
    AdNetworkManager& manager = rig.start();
    // The static_casts below rely on this load keeping the configuration's order: AdMob at index
    // 0, GreyStripe at index 1.
    manager.loadNetworks(both());
    auto& admob = static_cast<AdMobAdNetwork&>(*manager.ad_networks().at(0));
    auto& grey = static_cast<GreyStripeAdNetwork&>(*manager.ad_networks().at(1));
    // AdMob puts its banner straight into the strip, so the view and the banner view are one
    // object.
    EXPECT_EQ(admob.view(), admob.sub_view());
    EXPECT_EQ(admob.view()->frame(), c.admobBanner);
    EXPECT_EQ(admob.banner().spec().size, c.admobBanner.size);
    EXPECT_EQ(admob.banner().spec().key, "admob-unit");
    // The presenter handed to the banner is the root view controller the rig gave
    // AdNetworkManager::make.
    EXPECT_EQ(admob.banner().spec().presenter, rig.root.get());
    // Flexible left and right margins are what keep the banner centred when the strip's width
    // changes.
    EXPECT_EQ(admob.view()->autoresizingMask(), device::autoresizing::kFlexibleLeftMargin | device::autoresizing::kFlexibleRightMargin);
    // GreyStripe wraps its banner in a container: the container is placed in the strip and the
    // banner sits at the container's origin.
    EXPECT_NE(grey.view(), grey.sub_view());
    EXPECT_EQ(grey.view()->frame(), c.greyContainer);
    EXPECT_EQ(grey.sub_view()->frame(), c.greyBanner);
    EXPECT_EQ(grey.sub_view()->superview(), grey.view().get());
    // With subview autoresizing off, a resized container leaves the banner's own frame alone.
    EXPECT_FALSE(grey.view()->autoresizesSubviews());
    EXPECT_EQ(grey.view()->autoresizingMask(), device::autoresizing::kFlexibleLeftMargin | device::autoresizing::kFlexibleRightMargin);
    EXPECT_EQ(grey.banner().spec().key, "grey-guid");
  }
}

// Widening the strip from 768 to 1024 adds 256; flexible margins split it evenly, so the banner
// moves from x = 20 to 20 + 128 = 148.
TEST(AdAdapters, ABannerStaysCentredWhenTheStripIsResized) {
  AdRig rig(DeviceProfile::pad(), 768);
  rig.startShowing(kAdMob);
  // Guards the dereference of sub_view() below.
  ASSERT_NE(rig.strip->sub_view(), nullptr);
  rig.strip->setFrame(Rect(0, 0, 1024, 90));
  EXPECT_EQ(rig.strip->sub_view()->frame(), Rect(148, 0, 728, 90));
}

// The identifiers come from the rig's context.testDeviceIdentifiers and must reach the banner's
// fetch in full and in order.
TEST(AdAdapters, AdMobFetchesWithTheConfiguredTestDevices) {
  AdRig rig;
  rig.start().loadNetworks(AdRig::configuration({{kAdMob, "k", 100}}, 30));
  EXPECT_EQ(rig.banner(kAdMob).lastTestDevices(),
            (std::vector<std::string>{"device-one", "device-two", "device-three", "device-four"}));
}

TEST(AdAdapters, AdMobAnswersOnlyItsOwnBanner) {
  AdRig rig;
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(AdRig::configuration({{kAdMob, "k", 100}}, 30));
  auto& admob = static_cast<AdMobAdNetwork&>(*manager.current_network());
  // A second client with the same spec but not the adapter's own banner; the adapter must ignore
  // what it reports.
  device::ScriptedBannerClient stranger({kAdMob, "k", {320, 50}}, rig.loop, nullptr);
  stranger.setDelegate(&admob);
  stranger.report(BannerEvent::Ready);
  // Runs anything the stranger's report posted, so the zero count below is not just too early.
  rig.turn();
  EXPECT_EQ(rig.count("Ad ready for AdMobAdNetwork"), 0);
  EXPECT_FALSE(admob.ad_ready());
  // The adapter's own banner is heard, and its ad is displayed straight away.
  rig.banner(kAdMob).report(BannerEvent::Ready);
  EXPECT_EQ(rig.count("Ad displaying for AdMobAdNetwork"), 1);
}

// Codes 1 to 8 each have their own message; 0 and 9, outside that range, share the invalid-code
// message.
TEST(AdAdapters, GreyStripeFailuresOnlyWriteTheirMessageToTheLog) {
  struct Case {
    int code;
    const char* message;
  };
  for (const Case& c : {Case{1, "Error: No network connection available."}, Case{2, "Error: No ad available from server."},
                        Case{3, "Error: Fetch request timed out."}, Case{4, "Error: Greystripe returned a server error."},
                        Case{5, "Error: Invalid or missing application identifier."},
                        Case{6, "Error: Previously fetched ad expired."}, Case{7, "Error: Too many requests too quickly."},
                        Case{8, "Error: An unknown error has occurred."},
                        Case{0, "An invalid error code was returned. Thats really bad!"},
                        Case{9, "An invalid error code was returned. Thats really bad!"}}) {
    SCOPED_TRACE(c.code);
    AdRig rig;
    // The first GreyStripe fetch fails one second in with the case's code.
    rig.banners.setScripts(kGrey, {{failAt(1, c.code)}});
    // Draw 0 picks GreyStripe, first of the two 100 weights; draw 150 then lands on AdMob, the
    // only network still available.
    rig.draws = {0, 150};
    AdNetworkManager& manager = rig.start();
    manager.loadNetworks(AdRig::configuration({{kGrey, "g", 100}, {kAdMob, "k", 100}}, 30));
    const std::size_t before = rig.logLines.size();
    // At 4.5 s the scripted failure at 1 has passed but the manager's five-second time-out has
    // not.
    rig.advance(4.5);
    ASSERT_EQ(rig.logLines.size(), before + 1);
    EXPECT_EQ(rig.logLines.back(), std::string("Greystripe failed with error: ") + c.message);
    // 200 is both weights of 100: the failure removed nothing.
    EXPECT_EQ(manager.available_total_percentage(), 200);  // nothing reached the manager
    rig.advance(1);  // the manager's time-out at 5 fails it
    EXPECT_EQ(manager.available_ad_networks().size(), 1u);
    EXPECT_STREQ(manager.available_ad_networks()[0]->className(), kAdMob);
    EXPECT_EQ(rig.chosen(), (std::vector<std::string>{kGrey, kAdMob}));
  }
}

// GreyStripe's container, not the bare banner, is what the strip holds; its click and full-screen
// callbacks reach the manager's click metric and full-screen flag.
TEST(AdAdapters, GreyStripeClicksAndFullScreenReachTheManager) {
  AdRig rig;
  AdNetworkManager& manager = rig.startShowing(kGrey);
  EXPECT_EQ(rig.strip->sub_view(), manager.current_network()->view());
  rig.banner(kGrey).report(BannerEvent::Click);
  rig.banner(kGrey).report(BannerEvent::FullScreenShown);
  EXPECT_TRUE(manager.ad_fullscreen());
  // The click and the full-screen opening together send one click metric.
  EXPECT_EQ(rig.metricsTo("/ad_click").size(), 1u);
  rig.banner(kGrey).report(BannerEvent::LeftApplication);  // not a GreyStripe callback: nothing
  EXPECT_EQ(rig.metricsTo("/ad_click").size(), 1u);
  rig.banner(kGrey).report(BannerEvent::FullScreenDismissed);
  EXPECT_FALSE(manager.ad_fullscreen());
}

// AdMob counts its full-screen opening as the click; while full-screen the manager chooses
// nothing.
TEST(AdAdapters, AdMobFullScreenContentIsOneClickAndPausesLoadingUntilDismissed) {
  AdRig rig;
  AdNetworkManager& manager = rig.startShowing(kAdMob);
  rig.banner(kAdMob).report(BannerEvent::FullScreenShown);
  EXPECT_EQ(rig.metricsTo("/ad_click"),
            std::vector<std::string>{"https://service.example/ad_click?network=AdMobAdNetwork&country_code=en_US&version=3.1.7"});
  EXPECT_TRUE(manager.ad_fullscreen());
  // startShowing already left the clock at 1, so this reaches 40.
  rig.advance(39);  // the refresh at 30 loads nothing
  EXPECT_EQ(rig.chosen().size(), 1u);
  rig.banner(kAdMob).report(BannerEvent::FullScreenDismissed);
  EXPECT_FALSE(manager.ad_fullscreen());
  rig.advance(20);  // the refresh at 60 loads
  // The tick at 30 was skipped, not moved: the next choice still comes at 60.
  EXPECT_EQ(rig.choiceTimes(), (std::vector<double>{0, 60}));
  EXPECT_EQ(rig.metricsTo("/ad_click").size(), 1u);
}

// For AdMob, leaving the application is the click.
TEST(AdAdapters, AdMobLeavingTheApplicationIsOneClick) {
  AdRig rig;
  AdNetworkManager& manager = rig.startShowing(kAdMob);
  rig.banner(kAdMob).report(BannerEvent::LeftApplication);
  rig.banner(kAdMob).report(BannerEvent::Click);  // not an AdMob callback: nothing
  EXPECT_EQ(rig.metricsTo("/ad_click").size(), 1u);
  EXPECT_FALSE(manager.ad_fullscreen());
}

// Unlike GreyStripe, an AdMob failure reaches the manager without waiting for the time-out.
TEST(AdAdapters, AdMobFailuresReachTheManagerAtOnce) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, {{failAt(1, 3)}});
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(AdRig::configuration({{kAdMob, "k", 50}, {kGrey, "g", 50}}, 30));
  rig.advance(1);
  // 50 is GreyStripe's weight alone: AdMob, chosen first by the default draw of 0, failed at 1.
  EXPECT_EQ(manager.available_total_percentage(), 50);
}

}  // namespace
}  // namespace farview::test
