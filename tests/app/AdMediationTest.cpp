// The ad mediation on the virtual clock: the weighted choice, failures and the available list, the
// refresh timer, pauses, the strip, the load time-out of each awaited fetch, metrics and configuration.

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "app/ads/AdMobAdNetwork.h"
#include "app/ads/GreyStripeAdNetwork.h"
#include "tests/app/AdRig.h"

namespace farview::test {
namespace {

using device::BannerEvent;
using device::BannerScript;

// Runs AdNetworkManager on AdRig's virtual clock, steering its weighted choice with queued draws
// and its banners with per-fetch scripts, then reading outcomes from the log (chosen(),
// choiceTimes(), count()), the metric addresses and the strip. A choice loads a fetch and arms a
// five-second load time-out; a failure or time-out removes that network's weight from the
// available total until every network has failed, when a choice of none refills the list. The
// refresh timer asks for a new choice every interval unless one of the pause conditions holds, and
// a failure restarts it. Other tests cover configuration parsing, metric escaping, the manager's
// destruction and a ready callback from another thread.
const std::vector<BannerScript> kAlwaysReady{{readyAt(0.5)}};
// A script with no steps: the fetch never answers. When a network has fewer scripts than fetches,
// the last script serves every later fetch.
const std::vector<BannerScript> kSilent{{}};

// AdMob comes first, so with weights 50 and 50 it takes the lower draws.
Json::Value fiftyFifty(Json::Value refresh = 30) {
  return AdRig::configuration({{kAdMob, "admob-key", 50}, {kGrey, "grey-key", 50}}, refresh);
}

// Draws 0 to 49 pick AdMob and 50 up pick GreyStripe, including draws beyond the total of 100, up
// to the largest uint32.
TEST(AdMediation, FiftyFiftyChoosesByTheDrawnNumber) {
  struct Case {
    std::uint32_t r;
    const char* expected;
  };
  for (const Case& c : {Case{0, kAdMob}, Case{49, kAdMob}, Case{50, kGrey}, Case{99, kGrey}, Case{150, kGrey},
                        Case{std::numeric_limits<std::uint32_t>::max(), kGrey}}) {
    SCOPED_TRACE(c.r);
    AdRig rig;
    rig.draws = {c.r};
    rig.start().loadNetworks(fiftyFifty());
    EXPECT_EQ(rig.chosen(), std::vector<std::string>{c.expected});
    EXPECT_EQ(rig.manager->current_network()->className(), std::string(c.expected));
  }
}

TEST(AdMediation, AFailedNetworkIsSkippedUntilBothFailedThenTheChoiceStartsAfresh) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, {{failAt(1, 2)}});  // every fetch fails after a second
  rig.banners.setScripts(kGrey, kSilent);
  // Draw 0 picks AdMob at 0; draw 49 at its failure picks GreyStripe, the only one left; the last
  // 0 serves the choice at 11.
  rig.draws = {0, 49, 0};
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(fiftyFifty());
  rig.advance(2);
  // A failed at 1: the available total is 50 and B is chosen.
  EXPECT_EQ(manager.available_total_percentage(), 50);
  EXPECT_EQ(rig.chosen(), (std::vector<std::string>{kAdMob, kGrey}));
  // Every number now chooses B.
  for (std::uint32_t r : {0u, 25u, 49u, 50u, 99u}) {
    rig.draws = {r};
    EXPECT_STREQ(manager.selectAdNetwork()->className(), kGrey) << r;
  }
  // B is silent: its time-out at 6 fails it; the next choice is none and refills the list.
  rig.advance(5);
  // GreyStripe was chosen at 1, so its time-out fires at 1 + 5 = 6.
  EXPECT_EQ(rig.chosen(), (std::vector<std::string>{kAdMob, kGrey, "(null)"}));
  EXPECT_EQ(manager.available_total_percentage(), 100);
  EXPECT_EQ(manager.current_network(), nullptr);
  // The time-out of that choice of none asks again, afresh.
  rig.draws = {0};
  rig.advance(4.5);
  EXPECT_EQ(rig.chosen(), (std::vector<std::string>{kAdMob, kGrey, "(null)", kAdMob}));
  // Choices at 0, 1 (AdMob's failure), 6 (GreyStripe's time-out) and 11 (the time-out of the empty
  // choice at 6).
  EXPECT_EQ(rig.choiceTimes(), (std::vector<double>{0, 1, 6, 11}));
}

TEST(AdMediation, ASecondConfigurationReusesTheAdaptersAndTheirKeys) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, kAlwaysReady);
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(fiftyFifty());
  AdNetwork* admob = manager.ad_networks().at(0).get();
  // One draw for the choice at 0 and one for the choice the second configuration makes at 10.
  rig.draws = {0, 0};
  rig.advance(10);
  // GreyStripe now has weight 0 and AdMob the text "10"; the networks come back in this new order,
  // yet no banner is made again and the first keys stay.
  manager.loadNetworks(AdRig::configuration({{kGrey, "other-grey-key", 0}, {kAdMob, "other-admob-key", "10"}}, 45));
  EXPECT_EQ(rig.banners.madeCount(kAdMob), 1);
  EXPECT_EQ(rig.banners.madeCount(kGrey), 1);
  EXPECT_EQ(rig.banner(kAdMob).spec().key, "admob-key");
  EXPECT_EQ(rig.banner(kGrey).spec().key, "grey-key");
  ASSERT_EQ(manager.ad_networks().size(), 2u);
  EXPECT_EQ(manager.ad_networks()[1].get(), admob);
  EXPECT_EQ(manager.total_percentage(), 10);
  EXPECT_EQ(manager.available_total_percentage(), 10);
  // GreyStripe stays available even with weight 0, though it adds nothing to the total of 10.
  EXPECT_EQ(manager.available_ad_networks().size(), 2u);
  EXPECT_EQ(manager.refresh_interval(), 45);
  // The refresh timer starts again from the second configuration (at 10): it fires at 55, not at 30.
  rig.advance(44);
  EXPECT_EQ(rig.choiceTimes(), (std::vector<double>{0, 10}));
  rig.advance(1);
  EXPECT_EQ(rig.choiceTimes(), (std::vector<double>{0, 10, 55}));
}

TEST(AdMediation, TheRefreshTimerFiresEveryIntervalAndAFailurePutsItAFullIntervalOn) {
  struct Case {
    double failureAt;  // negative: none
    std::vector<double> choices;
  };
  // Without a failure choices come every 30 s; a failure at 10 chooses at once and moves the next
  // ticks to 40 and 70.
  for (const Case& c : {Case{-1, {0, 30, 60}}, Case{10, {0, 10, 40, 70}}}) {
    SCOPED_TRACE(c.failureAt);
    AdRig rig;
    rig.banners.setScripts(kAdMob, kAlwaysReady);
    rig.banners.setScripts(kGrey, kAlwaysReady);
    // 0 picks AdMob at 0; 99 picks GreyStripe at the next choice; the zeros serve later ones.
    rig.draws = {0, 99, 0, 0};
    AdNetworkManager& manager = rig.start();
    manager.loadNetworks(fiftyFifty());
    if (c.failureAt >= 0) {
      rig.advance(c.failureAt);
      // A failure reported outside the script, after AdMob's ad has already shown at 0.5.
      rig.banner(kAdMob).report(BannerEvent::Failure, 2);
    }
    // Either way the clock ends at 75.
    rig.advance(75 - std::max(0.0, c.failureAt));
    EXPECT_EQ(rig.choiceTimes(), c.choices);
  }
}

TEST(AdMediation, EveryPauseLoadsNothingAndResumingLoadsAgain) {
  struct Case {
    const char* name;
    std::function<void(AdRig&, bool)> pause;
  };
  const std::vector<Case> cases{
      {"application inactive", [](AdRig& rig, bool on) { on ? rig.app.resignActive() : rig.app.becomeActive(); }},
      {"strip hidden", [](AdRig& rig, bool on) { rig.strip->setHidden(on); }},
      {"ad full-screen", [](AdRig& rig, bool on) { on ? rig.manager->adEnterFullscreen() : rig.manager->adExitFullscreen(); }},
      {"screen not visible", [](AdRig& rig, bool on) { rig.manager->setIgnore_refresh(on); }},
      {"keyboard up", [](AdRig& rig, bool on) { rig.manager->setKeyboardPause(on); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdRig rig;
    AdNetworkManager& manager = rig.startShowing(kAdMob);
    // The baseline counts the fetches startShowing already caused; a paused manager must add none.
    const int fetches = rig.banner(kAdMob).fetchCount();
    c.pause(rig, true);
    EXPECT_FALSE(manager.can_refresh());
    // Even a direct request chooses nothing while paused.
    manager.loadAd();
    // From 1 to 101 the ticks at 30, 60 and 90 are all skipped.
    rig.advance(100);  // three refreshes
    EXPECT_EQ(rig.chosen().size(), 1u);
    EXPECT_EQ(rig.banner(kAdMob).fetchCount(), fetches);
    c.pause(rig, false);
    EXPECT_TRUE(manager.can_refresh());
    rig.advance(20);  // the refresh at 120
    EXPECT_EQ(rig.choiceTimes(), (std::vector<double>{0, 120}));
  }
}

TEST(AdMediation, TheShownAdGoesIntoTheStripAndHidingTheStripEmptiesIt) {
  AdRig rig;
  AdNetworkManager& manager = rig.startShowing(kAdMob);
  AdNetwork& admob = *manager.current_network();
  EXPECT_EQ(rig.strip->sub_view(), admob.view());
  EXPECT_EQ(admob.view()->superview(), rig.strip.get());
  EXPECT_TRUE(admob.ad_displayed());
  EXPECT_TRUE(rig.strip->clipsToBounds());
  EXPECT_EQ(rig.count("Ad ready for AdMobAdNetwork"), 1);
  EXPECT_EQ(rig.count("Ad displaying for AdMobAdNetwork"), 1);
  EXPECT_EQ(rig.metricsTo("/ad_shown").size(), 1u);
  // The ad arrived at 0.5, so the time-out armed by the choice at 0 is gone.
  EXPECT_FALSE(manager.hasLoadTimeout());  // the ad arrived: its time-out is over
  rig.strip->setHidden(true);
  EXPECT_EQ(rig.strip->sub_view(), nullptr);
  EXPECT_TRUE(rig.strip->subviews().empty());
}

TEST(AdMediation, TheSameNetworkChosenAgainAwaitsItsNewFetchForFiveSeconds) {
  AdRig rig;
  // A: the first two fetches (made at once, then on its choice) bring an ad; every later one is silent.
  rig.banners.setScripts(kAdMob, {{readyAt(0.5)}, {readyAt(0.5)}, {}});
  rig.banners.setScripts(kGrey, kAlwaysReady);
  // Every draw picks AdMob while it is available; GreyStripe's turn at 35 comes because it is then
  // the only one left.
  rig.draws = {0, 0, 0};
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(fiftyFifty());
  // At 34 the refresh at 30 has chosen AdMob again and its third, silent fetch is awaited.
  rig.advance(34);
  EXPECT_EQ(rig.chosen(), (std::vector<std::string>{kAdMob, kAdMob}));
  EXPECT_TRUE(manager.hasLoadTimeout());
  rig.advance(2);  // A's time-out at 35 fails it; B is chosen
  EXPECT_EQ(rig.chosen(), (std::vector<std::string>{kAdMob, kAdMob, kGrey}));
  EXPECT_EQ(rig.choiceTimes().back(), 35);
}

TEST(AdMediation, AStaleTimeOutNeverFailsAnotherNetwork) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, kSilent);
  rig.banners.setScripts(kGrey, kSilent);
  // Draw 0 picks AdMob at load; draw 50 picks GreyStripe on the direct loadAd at 2.
  rig.draws = {0, 50};
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(fiftyFifty());
  rig.advance(2);
  manager.loadAd();  // B now: A's time-out (due at 5) ends
  EXPECT_STREQ(manager.current_network()->className(), kGrey);
  rig.advance(4);
  // At 6, past AdMob's old due time of 5, nothing has failed.
  EXPECT_EQ(manager.available_total_percentage(), 100);
  rig.advance(1.5);  // B's own time-out at 7
  // GreyStripe chosen at 2 times out at 2 + 5 = 7, leaving AdMob's 50.
  EXPECT_EQ(manager.available_total_percentage(), 50);
  ASSERT_EQ(manager.available_ad_networks().size(), 1u);
  EXPECT_STREQ(manager.available_ad_networks()[0]->className(), kAdMob);
}

TEST(AdMediation, ANetworkStillFetchingIsAskedAgainAndNothingEmptyIsShown) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, kSilent);
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(AdRig::configuration({{kAdMob, "k", 100}}, 2));
  // Each choice restarts the fetch and its time-out, so at 4.5 none of them has expired.
  rig.advance(4.5);  // refreshes at 2 and 4 choose A again while its fetch is still out
  EXPECT_EQ(rig.chosen().size(), 3u);
  EXPECT_EQ(rig.count("Ad displaying for AdMobAdNetwork"), 0);
  EXPECT_TRUE(rig.metricsTo("/ad_shown").empty());
  EXPECT_EQ(rig.strip->sub_view(), nullptr);
  EXPECT_FALSE(manager.current_network()->ad_ready());
  // One fetch when the adapter is made plus one for each of the three choices.
  EXPECT_EQ(rig.banner(kAdMob).fetchCount(), 4);  // at creation, then on each choice
}

TEST(AdMediation, TheCallbackAndTheTimeOutOfOneFetchTakeItsWeightOnce) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, kSilent);
  rig.banners.setScripts(kGrey, kSilent);
  rig.draws = {0};
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(fiftyFifty());
  // Keeping the manager from choosing again leaves AdMob current and its time-out armed for 5.
  manager.setIgnore_refresh(true);  // the failure's new choice waits, so A's time-out stays
  rig.advance(1);
  rig.banner(kAdMob).report(BannerEvent::Failure, 2);
  // The failure took AdMob's 50 from 100.
  EXPECT_EQ(manager.available_total_percentage(), 50);
  rig.advance(5);  // A's time-out
  // The time-out of the same fetch must not subtract 50 again, which would leave 0.
  EXPECT_EQ(manager.available_total_percentage(), 50);
  EXPECT_EQ(manager.available_ad_networks().size(), 1u);
}

TEST(AdMediation, AClickIsCreditedToTheNetworkThatReportsIt) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, kAlwaysReady);
  rig.banners.setScripts(kGrey, kAlwaysReady);
  rig.draws = {0};
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(fiftyFifty());
  rig.advance(1);
  ASSERT_STREQ(manager.current_network()->className(), kAdMob);
  // GreyStripe's banner exists from its creation fetch even though AdMob is showing.
  rig.banner(kGrey).report(BannerEvent::Click);
  rig.banner(kAdMob).report(BannerEvent::LeftApplication);
  EXPECT_EQ(rig.metricsTo("/ad_click"),
            (std::vector<std::string>{
                "https://service.example/ad_click?network=GreyStripeAdNetwork&country_code=en_US&version=3.1.7",
                "https://service.example/ad_click?network=AdMobAdNetwork&country_code=en_US&version=3.1.7"}));
}

TEST(AdMediation, AnAdArrivingWhilePausedWaitsReadyForItsNetworksNextTurn) {
  AdRig rig;
  // The fetch at creation is silent; the fetch on the choice at 0 brings an ad at 1; later fetches
  // are silent.
  rig.banners.setScripts(kAdMob, {{}, {readyAt(1)}, {}});  // the fetch on its first choice brings one
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(AdRig::configuration({{kAdMob, "k", 100}}, 30));
  // The choice at load already happened, so its fetch is out; the pause only stops the ad from
  // being displayed.
  manager.setIgnore_refresh(true);
  rig.advance(2);
  AdNetwork& admob = *manager.current_network();
  EXPECT_EQ(rig.count("Ad ready for AdMobAdNetwork"), 1);
  EXPECT_EQ(rig.count("Ad displaying for AdMobAdNetwork"), 0);
  EXPECT_TRUE(rig.metricsTo("/ad_shown").empty());
  EXPECT_EQ(rig.strip->sub_view(), nullptr);
  EXPECT_TRUE(admob.ad_ready());
  EXPECT_FALSE(manager.hasLoadTimeout());  // the awaited ad came
  // At 7 the ad's arrival has kept the time-out from failing AdMob.
  rig.advance(5);
  EXPECT_EQ(manager.available_total_percentage(), 100);
  manager.setIgnore_refresh(false);
  // The clock goes from 7 to 30.
  rig.advance(23);  // the refresh at 30 shows the held ad at once, without a new fetch
  EXPECT_EQ(rig.count("Ad displaying for AdMobAdNetwork"), 1);
  EXPECT_EQ(rig.strip->sub_view(), admob.view());
  EXPECT_EQ(rig.metricsTo("/ad_shown").size(), 1u);
  EXPECT_EQ(rig.banner(kAdMob).fetchCount(), 2);
}

TEST(AdMediation, WeightsTakeTheIntegerValueOfNumbersAndNumericTextOnly) {
  struct Case {
    Json::Value weight;
    std::int64_t expected;
  };
  Json::Value object(Json::objectValue);
  for (const Case& c : {Case{"50", 50}, Case{30.0, 30}, Case{"30.0", 30}, Case{" 7 ", 7}, Case{"1e3", 1000},
                        Case{12.9, 12}, Case{"x", 0}, Case{"12abc", 0}, Case{"", 0}, Case{-5, 0}, Case{"-5", 0},
                        Case{true, 0}, Case{Json::Value(), 0}, Case{object, 0}, Case{"nan", 0}, Case{"0x10", 0},
                        Case{1e30, std::int64_t{1} << 40}, Case{"99999999999999999999999", std::int64_t{1} << 40}}) {
    SCOPED_TRACE(c.weight.toStyledString());
    AdRig rig;
    AdNetworkManager& manager = rig.start();
    manager.loadNetworks(AdRig::configuration({{kAdMob, "k", c.weight}}, 30));
    EXPECT_EQ(manager.ad_networks().at(0)->fillRate(), c.expected);
    EXPECT_EQ(manager.total_percentage(), c.expected);
    // The manager is active even with a weight of 0.
    EXPECT_TRUE(manager.active());
  }
}

// A period that is not positive or not numeric arms no timer; a huge one arms a timer that never
// fires within ten minutes.
TEST(AdMediation, RefreshPeriodsThatAreNoneTooSmallOrHugeLoadNoStorm) {
  struct Case {
    Json::Value refresh;
    std::size_t loads;  // over ten minutes
    bool timer;
  };
  // With 30 s the load at 0 plus ticks at 30, 60, ..., 600 gives 1 + 600 / 30 = 21 loads.
  for (const Case& c : {Case{0, 1, false}, Case{-5, 1, false}, Case{"x", 1, false}, Case{Json::Value(), 1, false},
                        Case{1e12, 1, true}, Case{"1000000000000", 1, true}, Case{30, 21, true}, Case{"30", 21, true}}) {
    SCOPED_TRACE(c.refresh.toStyledString());
    AdRig rig;
    rig.banners.setScripts(kAdMob, kAlwaysReady);
    AdNetworkManager& manager = rig.start();
    manager.loadNetworks(AdRig::configuration({{kAdMob, "k", 100}}, c.refresh));
    rig.advance(600);
    EXPECT_EQ(rig.chosen().size(), c.loads);
    EXPECT_EQ(manager.hasRefreshTimer(), c.timer);
  }
}

TEST(AdMediation, ConfigurationsWithoutNetworksOrWeightLeaveTheStripQuiet) {
  struct Case {
    const char* name;
    Json::Value configuration;
    bool active;
  };
  // Names that are not one of the two adapters are ignored, leaving no networks.
  Json::Value unknown = AdRig::configuration({{"iAdNetwork", "k", 100}, {"AdNetwork", "k", 100}}, 30);
  Json::Value noNetworks(Json::objectValue);
  noNetworks["refresh"] = 30;
  Json::Value notArray = noNetworks;
  notArray["networks"] = "AdMobAdNetwork";
  for (const Case& c : {Case{"unknown names", unknown, false}, Case{"no networks", noNetworks, false},
                        Case{"networks not an array", notArray, false}, Case{"not an object", Json::Value("x"), false},
                        Case{"all weights 0", AdRig::configuration({{kAdMob, "k", 0}, {kGrey, "g", "0"}}, 30), true}}) {
    SCOPED_TRACE(c.name);
    AdRig rig;
    rig.banners.setScripts(kAdMob, kAlwaysReady);
    AdNetworkManager& manager = rig.start();
    manager.loadNetworks(c.configuration);
    rig.advance(600);
    EXPECT_EQ(manager.active(), c.active);
    EXPECT_FALSE(manager.hasRefreshTimer());
    // Each configuration makes one choice, of none, and arms no timer to make another.
    EXPECT_EQ(rig.chosen(), std::vector<std::string>{"(null)"});
    EXPECT_EQ(rig.strip->sub_view(), nullptr);
  }
}

TEST(AdMediation, MetricQueriesEscapeEveryValueAndNoBaseAddressSendsNothing) {
  struct Case {
    std::string base, locale, version;
    std::vector<std::string> shown;
  };
  // The locale and version are escaped: @ as %40, space as %20, & as %26 and = as %3D; an empty
  // locale becomes en_US; an empty base address sends no metric.
  for (const Case& c : {Case{"https://service.example", "sr_RS@latin", "3.1 beta&x=1",
                             {"https://service.example/ad_shown?network=AdMobAdNetwork&country_code=sr_RS%40latin"
                              "&version=3.1%20beta%26x%3D1"}},
                        Case{"https://service.example", "", "7",
                             {"https://service.example/ad_shown?network=AdMobAdNetwork&country_code=en_US&version=7"}},
                        Case{"", "en_GB", "7", {}}}) {
    SCOPED_TRACE(c.locale);
    AdRig rig;
    // The context is set before startShowing because the manager takes it when made.
    rig.context.serviceBaseAddress = c.base;
    rig.context.localeIdentifier = c.locale;
    rig.context.bundleVersion = c.version;
    rig.startShowing(kAdMob);
    EXPECT_EQ(rig.metrics, c.shown);
  }
}

TEST(AdMediation, TheManagersEndStopsItsTimersAndPostedCalls) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, kSilent);
  {
    AdNetworkManager& manager = rig.start();
    manager.loadNetworks(AdRig::configuration({{kAdMob, "k", 100}}, 30));
    EXPECT_TRUE(manager.hasLoadTimeout());
    // The failure leaves a loadAd posted to the loop as well as the time-out and refresh timers.
    manager.adLoadFailed(nullptr);  // posts a loadAd
    // Dropping the rig's pointer is expected to destroy the manager, which logs one line for its
    // still-loaded network.
    rig.manager.reset();
  }
  const std::size_t lines = rig.logLines.size();
  EXPECT_EQ(rig.count("Shouldn't happen but ad net work was dealloc"), 1);
  EXPECT_EQ(rig.banners.banner(kAdMob), nullptr);  // the adapter's banner went with it
  // Ten minutes with no new log line means no timer or posted call outlived the manager.
  rig.advance(600);
  EXPECT_EQ(rig.logLines.size(), lines);
}

TEST(AdMediationThreads, AnAdReadyOnAnotherThreadIsShownOnTheMainLoop) {
  AdRig rig;
  rig.banners.setScripts(kAdMob, kSilent);
  AdNetworkManager& manager = rig.start();
  manager.loadNetworks(AdRig::configuration({{kAdMob, "k", 100}}, 30));
  AdNetwork* admob = manager.current_network();
  // The callback comes on another thread; its display is posted to the main loop.
  std::thread worker([admob] { admob->adLoaded(); });
  worker.join();
  EXPECT_EQ(rig.strip->sub_view(), nullptr);  // not inside the worker's call
  // Running the posted work on the main loop shows the ad and sends its metric.
  rig.turn();
  EXPECT_EQ(rig.strip->sub_view(), admob->view());
  EXPECT_EQ(rig.metricsTo("/ad_shown").size(), 1u);
}

}  // namespace
}  // namespace farview::test
