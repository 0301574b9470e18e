// The rating prompt: counting per version, the criteria, the network check, the alert and the choices
// reported to the service's "/app_review" (a Python HTTPS peer).
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "device/ui/AlertView.h"
#include "device/ui/NotificationCenter.h"
#include "tests/app/PlauditRig.h"
#include "tests/support/InjectedFileError.h"

namespace farview::app::test {
namespace {

using device::ReachabilityFlags;

// Each case starts from nearlyDue (20 uses, 401 minutes, first use exactly 5 days ago) and adds
// one change before one action. Both limits must be passed: the 21st launch shows the alert, but
// not with 400 minutes. With 21 uses already counted, one more minute or a significant event is
// enough. A reminder blocks the alert for 2 days but not for 3.
TEST(Plaudit, WhenTheAlertShows) {
  struct Case {
    const char* name;
    std::function<void(PlauditRig&)> arrange;  // after nearlyDue()
    std::function<void(Plaudit&)> act;
    bool shows;
  };
  // Passing true lets a launch prompt; the case that passes false counts a launch but must show
  // nothing.
  const auto launch = [](Plaudit& p) { p.appLaunched(true); };
  const Case cases[] = {
      {"the 21st counted launch", [](PlauditRig&) {}, launch, true},
      {"the 20th counted launch", [](PlauditRig& r) { r.defaults.setInteger(Plaudit::kUseCount, 19); }, launch, false},
      {"a launch that may not prompt", [](PlauditRig&) {}, [](Plaudit& p) { p.appLaunched(false); }, false},
      {"a return to the foreground", [](PlauditRig&) {}, [](Plaudit& p) { p.appEnteredForeground(true); }, true},
      {"400 minutes", [](PlauditRig& r) { r.defaults.setInteger(Plaudit::kUsageTime, 400); }, launch, false},
      {"the session that makes 401 minutes",
       [](PlauditRig& r) {
         r.defaults.setInteger(Plaudit::kUsageTime, 400);
         r.defaults.setInteger(Plaudit::kUseCount, 21);
       },
       [](Plaudit& p) { p.userUsageTime(1); }, true},
      {"a significant event", [](PlauditRig& r) { r.defaults.setInteger(Plaudit::kUseCount, 21); },
       [](Plaudit& p) { p.userDidSignificantEvent(true); }, true},
      {"first use 4 d 23 h ago",
       [](PlauditRig& r) { r.defaults.setDouble(Plaudit::kFirstUseDate, r.now() - 5 * kDay + 3600); }, launch, false},
      {"a reminder 2 days ago",
       [](PlauditRig& r) { r.defaults.setDouble(Plaudit::kReminderRequestDate, r.now() - 2 * kDay); }, launch, false},
      {"a reminder 3 days ago",
       [](PlauditRig& r) { r.defaults.setDouble(Plaudit::kReminderRequestDate, r.now() - 3 * kDay); }, launch, true},
      {"declined", [](PlauditRig& r) { r.defaults.setBool(Plaudit::kDeclinedToRate, true); }, launch, false},
      {"rated", [](PlauditRig& r) { r.defaults.setBool(Plaudit::kRatedCurrentVersion, true); }, launch, false},
      {"the previous run crashed", [](PlauditRig& r) { r.previousRunCrashed = true; }, launch, false},
      {"unreachable", [](PlauditRig&) { device::Reachability::setAnswer(ReachabilityFlags{false, false, false}); },
       launch, false},
      {"a connection required", [](PlauditRig&) { device::Reachability::setAnswer(ReachabilityFlags{true, true, false}); },
       launch, false},
      {"a transient connection",
       [](PlauditRig&) { device::Reachability::setAnswer(ReachabilityFlags{false, true, true}); }, launch, true},
      {"unreadable reachability", [](PlauditRig&) { device::Reachability::setAnswer(std::nullopt); }, launch, false},
      {"no probe address", [](PlauditRig& r) { r.probeAddress = "not a url"; r.remake(); }, launch, false},
      {"another version stored",
       [](PlauditRig& r) { r.defaults.setString(Plaudit::kCurrentVersion, "0.9"); }, launch, false},
  };
  // One peer serves all cases one after another, so its events accumulate across them.
  const std::unique_ptr<farview::test::PeerProcess> peer = PlauditRig::startPeer();
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlauditRig rig("1.0", "en_US", peer.get());
    // Each case's probe has an address of its own.
    const std::string probeQuery = "case=" + std::to_string(++number);
    rig.probeAddress = rig.base() + "/probe?" + probeQuery;
    // remake is needed so the new instance's configuration carries the per-case probe address.
    rig.remake();
    rig.nearlyDue();
    c.arrange(rig);
    c.act(*rig.plaudit);
    // Counting finishes and its main-thread work runs before the alert count is read.
    rig.settle();
    EXPECT_EQ(c.shows ? 1 : 0, rig.visibleAlerts());
    // Only an unreadable reachability and a crash that holds the prompt back say anything.
    std::vector<std::string> said;
    if (std::string(c.name) == "unreadable reachability") said = {"Error. Could not recover network reachability flags"};
    if (std::string(c.name) == "the previous run crashed") said = {"Rating prompt held back: the previous run crashed"};
    EXPECT_EQ(said, rig.logLines);
    if (c.shows) {
      // A shown alert implies that this case's probe request reached the peer.
      EXPECT_FALSE(rig.peer
                       .waitFor([&](const Json::Value& e) {
                         return e["event"].asString() == "probe" && e["query"].asString() == probeQuery;
                       })
                       .isNull())
          << "the probe was fetched";
    }
  }
}

// A stored version of 1.0 with full counters, declined, rated and a reminder is met by a launch as
// 1.1. Each action resets everything, and only that action's own count starts again.
TEST(Plaudit, ANewVersionStartsTheCountersAfresh) {
  struct Case {
    const char* name;
    std::function<void(Plaudit&)> act;
    // The value 1 stands for "now after the clock advance", and 0 expects no first-use date. Only
    // a launch sets the date.
    double firstUse;  // 1: now
    std::int64_t uses, events, minutes;
  };
  const Case cases[] = {
      {"launch", [](Plaudit& p) { p.appLaunched(true); }, 1, 1, 0, 0},
      {"significant event", [](Plaudit& p) { p.userDidSignificantEvent(true); }, 0, 0, 1, 0},
      {"usage minutes", [](Plaudit& p) { p.userUsageTime(37); }, 0, 0, 0, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlauditRig rig("1.0");
    rig.nearlyDue();
    rig.defaults.setInteger(Plaudit::kSignificantEventCount, 9);
    rig.defaults.setBool(Plaudit::kDeclinedToRate, true);
    rig.defaults.setBool(Plaudit::kRatedCurrentVersion, true);
    rig.defaults.setDouble(Plaudit::kReminderRequestDate, rig.now() - kDay);
    rig.remake("1.1");
    // The clock moves 90 seconds after remake, so a first-use date equal to now shows it was set
    // by the action and not at the new launch.
    rig.ui.loop.advance(std::chrono::seconds(90));
    c.act(*rig.plaudit);
    rig.settle();
    EXPECT_EQ("1.1", rig.defaults.stringForKey(Plaudit::kCurrentVersion));
    EXPECT_EQ(c.firstUse == 1 ? rig.now() : 0, rig.defaults.doubleForKey(Plaudit::kFirstUseDate));
    EXPECT_EQ(c.uses, rig.defaults.integerForKey(Plaudit::kUseCount));
    EXPECT_EQ(c.events, rig.defaults.integerForKey(Plaudit::kSignificantEventCount));
    EXPECT_EQ(c.minutes, rig.defaults.integerForKey(Plaudit::kUsageTime));
    EXPECT_EQ(false, rig.defaults.boolForKey(Plaudit::kDeclinedToRate));
    EXPECT_EQ(false, rig.defaults.boolForKey(Plaudit::kRatedCurrentVersion));
    EXPECT_EQ(0, rig.defaults.doubleForKey(Plaudit::kReminderRequestDate));
    EXPECT_EQ(0, rig.visibleAlerts());
    // What was counted is on disk.
    device::UserDefaults reread(rig.defaults.file());
    EXPECT_EQ(c.uses, reread.integerForKey(Plaudit::kUseCount));
  }
}

TEST(Plaudit, FirstCountsStartTheVersionAndTheFirstUseDate) {
  PlauditRig rig("2.0");
  rig.plaudit->appLaunched(true);
  rig.plaudit->appLaunched(true);
  // The minutes add up: 15 + 5 gives 20.
  rig.plaudit->userUsageTime(15);
  rig.plaudit->userUsageTime(5);
  rig.settle();
  EXPECT_EQ("2.0", rig.defaults.stringForKey(Plaudit::kCurrentVersion));
  EXPECT_EQ(rig.now(), rig.defaults.doubleForKey(Plaudit::kFirstUseDate));
  EXPECT_EQ(2, rig.defaults.integerForKey(Plaudit::kUseCount));
  EXPECT_EQ(20, rig.defaults.integerForKey(Plaudit::kUsageTime));
  // Five days later on the clock, the 21st launch still waits for 400 minutes.
  rig.ui.loop.advance(std::chrono::hours(5 * 24));
  // The count is set so that the next launch becomes the 21st. With only 20 minutes counted it
  // still must not prompt, and 381 more minutes make 401.
  rig.defaults.setInteger(Plaudit::kUseCount, 20);
  rig.plaudit->appLaunched(true);
  rig.settle();
  EXPECT_EQ(0, rig.visibleAlerts());
  rig.plaudit->userUsageTime(381);
  rig.settle();
  EXPECT_EQ(1, rig.visibleAlerts());
}

// The user defaults' file could not be read at the start: the counts and the first-use date that began
// from nothing meanwhile never replace the file's once it reads; counting goes on from the file's.
TEST(Plaudit, CountsBegunWhileTheDefaultsAreUnreadNeverReplaceTheFilesOwn) {
  // Declared before the rig, it is destroyed after the rig's plaudit, which refers to it.
  std::optional<device::UserDefaults> unread;  // outlives the rig's instance that counts in it
  PlauditRig rig("2.0");
  const double firstUse = rig.now() - kDay;
  rig.defaults.setString(Plaudit::kCurrentVersion, "2.0");
  rig.defaults.setDouble(Plaudit::kFirstUseDate, firstUse);
  rig.defaults.setInteger(Plaudit::kUseCount, 2);
  rig.defaults.setInteger(Plaudit::kUsageTime, 30);
  ASSERT_TRUE(rig.defaults.synchronize());
  {
    // The open failure lasts only for this block, so the defaults created inside it start out
    // unread.
    const farview::test::InjectedFileError injected(rig.defaults.file(), device::LocalFileStep::Open, EACCES);
    unread.emplace(rig.defaults.file());
    rig.plaudit = Plaudit::make(Plaudit::Context{rig.ui.app, *unread, rig.https, *rig.bundle}, rig.configuration());
    rig.plaudit->appLaunched(true);
    rig.plaudit->userUsageTime(5);
    rig.settle();
    ASSERT_TRUE(unread->unread());
    // While the file is unread, counting began from nothing, so one launch reads as 1 rather than
    // 3.
    EXPECT_EQ(1, unread->integerForKey(Plaudit::kUseCount));
  }
  // Synchronizing after the file becomes readable must leave the file's 2 uses, 30 minutes and
  // first-use date untouched, ignoring the 5 minutes counted meanwhile.
  EXPECT_TRUE(unread->synchronize());
  const auto expectOnDisk = [&](std::int64_t uses) {
    const device::UserDefaults file(rig.defaults.file());
    EXPECT_EQ(uses, file.integerForKey(Plaudit::kUseCount));
    EXPECT_EQ(30, file.integerForKey(Plaudit::kUsageTime));
    EXPECT_EQ(firstUse, file.doubleForKey(Plaudit::kFirstUseDate));
    EXPECT_EQ("2.0", file.stringForKey(Plaudit::kCurrentVersion));
  };
  expectOnDisk(2);
  rig.plaudit->appLaunched(true);
  rig.settle();
  expectOnDisk(3);
}

TEST(Plaudit, TheAlertSaysWhatItAsks) {
  PlauditRig rig;
  rig.nearlyDue();
  // appLaunched with no argument prompts like appLaunched(true).
  rig.plaudit->appLaunched();
  rig.settle();
  ASSERT_EQ(1, rig.visibleAlerts());
  const device::AlertView& alert = *rig.plaudit->ratingAlert();
  EXPECT_EQ("Rate Farview", alert.title());
  EXPECT_EQ("If you enjoy using Farview, would you mind taking a moment to rate it? It won't take more than a "
            "minute. Thanks for your support!",
            alert.message());
  ASSERT_EQ(3, alert.numberOfButtons());
  // Index 0 is the cancel button. The button index is also the rating that a choice reports.
  EXPECT_EQ(0, alert.cancelButtonIndex());
  EXPECT_EQ("No, Thanks", alert.buttonTitleAtIndex(0));
  EXPECT_EQ("Rate Farview", alert.buttonTitleAtIndex(1));
  EXPECT_EQ("Remind me later", alert.buttonTitleAtIndex(2));
}

TEST(Plaudit, OneAlertAtMost) {
  PlauditRig rig;
  rig.nearlyDue();
  rig.plaudit->appLaunched(true);
  rig.plaudit->appEnteredForeground(true);
  // Three triggers in a row still give only one alert, and an explicit showRatingAlert adds none.
  rig.plaudit->userUsageTime(3);
  rig.settle();
  EXPECT_EQ(1, rig.visibleAlerts());
  rig.plaudit->showRatingAlert();
  EXPECT_EQ(1, rig.visibleAlerts());
}

TEST(Plaudit, EachChoiceIsReportedAndKept) {
  struct Case {
    int button;
    std::function<void(PlauditRig&)> check;
  };
  const Case cases[] = {
      {0,
       [](PlauditRig& r) {
         EXPECT_EQ(true, r.defaults.boolForKey(Plaudit::kDeclinedToRate));
         EXPECT_TRUE(r.ui.app.openedUrls().empty());
       }},
      {1,
       [](PlauditRig& r) {
         EXPECT_EQ(true, r.defaults.boolForKey(Plaudit::kRatedCurrentVersion));
         // APP_ID is replaced by the store identifier at each of its places in the template.
         EXPECT_EQ(std::vector<std::string>{"https://store.test/review?id=284910350&again=284910350"},
                   r.ui.app.openedUrls());
       }},
      {2,
       [](PlauditRig& r) {
         // Set when the button was tapped (the tap itself takes a moment of the virtual clock).
         const double reminder = r.defaults.doubleForKey(Plaudit::kReminderRequestDate).value_or(0);
         EXPECT_LE(reminder, r.now());
         // The reminder date must fall between 2 seconds before now and now.
         EXPECT_GE(reminder, r.now() - 2);
         EXPECT_EQ(false, r.defaults.boolForKey(Plaudit::kDeclinedToRate));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // A locale with a modifier and a version with characters a query must escape.
    PlauditRig rig("3.1 beta&x=1", "sr_RS@latin");
    rig.nearlyDue();
    rig.plaudit->appLaunched();
    rig.settle();
    ASSERT_EQ(1, rig.visibleAlerts());
    ASSERT_TRUE(rig.ui.driver.tapAlertButton(c.button));
    const Json::Value review = rig.peer.waitForEvent("app_review");
    ASSERT_FALSE(review.isNull());
    // The rating reported is the tapped button's index.
    EXPECT_EQ(c.button, review["rating"].asInt());
    EXPECT_EQ("sr_RS@latin", review["country_code"].asString());
    EXPECT_EQ("3.1 beta&x=1", review["version"].asString());
    EXPECT_EQ(0, rig.visibleAlerts());
    c.check(rig);
    // The choice is kept: the next launch does not ask again (declined, rated, or reminded today).
    device::UserDefaults reread(rig.defaults.file());
    // The launch makes 21 uses after a choice, so only the kept choice holds the alert back.
    rig.plaudit->appLaunched(true);
    rig.settle();
    EXPECT_EQ(0, rig.visibleAlerts());
  }
}

TEST(Plaudit, ResigningActiveDismissesWithoutAChoice) {
  PlauditRig rig;
  rig.nearlyDue();
  rig.plaudit->appLaunched();
  rig.settle();
  ASSERT_EQ(1, rig.visibleAlerts());
  // Resigning active closes the alert but records no choice and reports nothing.
  rig.ui.app.resignActive();
  EXPECT_EQ(0, rig.visibleAlerts());
  EXPECT_FALSE(rig.defaults.boolForKey(Plaudit::kDeclinedToRate).value_or(false));
  EXPECT_FALSE(rig.defaults.boolForKey(Plaudit::kRatedCurrentVersion).value_or(false));
  EXPECT_EQ(0, rig.defaults.doubleForKey(Plaudit::kReminderRequestDate));
  // A report made afterwards is the only one the service sees.
  rig.plaudit->reportReview(7);
  const Json::Value review = rig.peer.waitForEvent("app_review");
  ASSERT_FALSE(review.isNull());
  EXPECT_EQ(7, review["rating"].asInt());
  // No bad_app_review event means the service rejected no request.
  EXPECT_EQ(1u, rig.peer.events("app_review").size());
  EXPECT_TRUE(rig.peer.events("bad_app_review").empty());
}

TEST(Plaudit, WithoutABaseAddressNothingIsReported) {
  PlauditRig rig;
  Plaudit::Configuration configuration = rig.configuration();
  configuration.serviceBaseAddress.clear();
  rig.plaudit = Plaudit::make(Plaudit::Context{rig.ui.app, rig.defaults, rig.https, *rig.bundle}, configuration);
  // With an empty base address this report never reaches the peer, so the only event later seen
  // carries rating 2.
  rig.plaudit->reportReview(1);
  // The same report with the address: the only request the service sees.
  rig.remake();
  rig.plaudit->reportReview(2);
  ASSERT_FALSE(rig.peer.waitForEvent("app_review").isNull());
  ASSERT_EQ(1u, rig.peer.events("app_review").size());
  EXPECT_EQ(2, rig.peer.events("app_review")[0]["rating"].asInt());
}

}  // namespace
}  // namespace farview::app::test
