/*
 * Drives an Application on a virtual-clock MainLoop, mostly through an InputDriver, and checks
 * what its delegate and NotificationCenter observers see. LifeCycleRecorder and the observers
 * write to one Log, so each step's log shows the order in which the delegate call and the matching
 * notification arrive. Other tests check how URLs are recorded, how observer changes made during a
 * post take effect, and that an animation commit sets view properties at once while its delegate
 * callbacks wait for the clock.
 */
#include <gtest/gtest.h>

#include "device/audio/AudioSession.h"
#include "device/ui/ViewAnimations.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using Log = std::vector<std::string>;
namespace names = notification_names;

// Appends one entry per delegate call to the shared log. didFinishLaunching and openUrl return
// true, and lastUrl keeps the last URL opened.
class LifeCycleRecorder : public ApplicationDelegate {
 public:
  explicit LifeCycleRecorder(Log& log) : m_log(log) {}
  bool didFinishLaunching(Application&, const std::optional<std::string>& url) override {
    m_log.push_back(url ? "launch with url" : "launch");
    return true;
  }
  void willResignActive(Application&) override { m_log.push_back("d.willResignActive"); }
  void didEnterBackground(Application&) override { m_log.push_back("d.didEnterBackground"); }
  void willEnterForeground(Application&) override { m_log.push_back("d.willEnterForeground"); }
  void didBecomeActive(Application&) override { m_log.push_back("d.didBecomeActive"); }
  void willTerminate(Application&) override { m_log.push_back("d.willTerminate"); }
  bool openUrl(Application&, const std::string& url, const std::string&) override {
    m_log.push_back("d.openUrl");
    lastUrl = url;
    return true;
  }
  std::string lastUrl;

 private:
  // Borrowed, so the Log must outlive the recorder. That holds here because the log is local to
  // the test.
  Log& m_log;
};

TEST(ApplicationLifeCycle, TheDelegateHearsEachStepBeforeTheNotification) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  Application app(loop, DeviceProfile{});
  InputDriver driver(app);
  Log log;
  auto delegate = std::make_shared<LifeCycleRecorder>(log);
  app.setDelegate(delegate);
  // Observers are tied to this owner's lifetime (a reset owner is dropped, as the
  // NotificationCenter test shows), so it must stay alive through every step.
  auto owner = std::make_shared<int>(0);
  for (const char* name : {names::kWillResignActive, names::kDidEnterBackground, names::kWillEnterForeground,
                           names::kDidBecomeActive, names::kWillTerminate}) {
    std::string n = name;
    // substr(13) drops the first thirteen characters of the name, leaving the part the expected
    // entries list after "n.", such as "DidBecomeActiveNotification".
    app.notifications().addObserver(owner, name, [&log, n](const Notification&) { log.push_back("n." + n.substr(13)); });
  }
  struct Step {
    const char* name;
    std::function<void()> act;
    Log expected;
  };
  // The steps share one app, so they run in order. The URL open resumes from the background left
  // by "home", and terminating from the active state passes through willResignActive first. A
  // launch without a URL logs "launch".
  const Step steps[] = {
      {"launch", [&] { app.launch(); }, {"launch", "d.didBecomeActive", "n.DidBecomeActiveNotification"}},
      {"home", [&] { driver.pressHome(); },
       {"d.willResignActive", "n.WillResignActiveNotification", "d.didEnterBackground", "n.DidEnterBackgroundNotification"}},
      {"url from the background", [&] { driver.openUrl("farview://open?password=secret"); },
       {"d.willEnterForeground", "n.WillEnterForegroundNotification", "d.openUrl", "d.didBecomeActive",
        "n.DidBecomeActiveNotification"}},
      {"a call rings", [&] { driver.beginAudioInterruption(AudioSession::shared()); }, {"d.willResignActive", "n.WillResignActiveNotification"}},
      {"the call ends", [&] { driver.endAudioInterruption(AudioSession::shared()); }, {"d.didBecomeActive", "n.DidBecomeActiveNotification"}},
      {"terminate", [&] { driver.terminate(); },
       {"d.willResignActive", "n.WillResignActiveNotification", "d.willTerminate", "n.WillTerminateNotification"}},
  };
  for (const Step& step : steps) {
    // Cleared before each step so each expectation lists only what that action caused.
    log.clear();
    step.act();
    EXPECT_EQ(step.expected, log) << step.name;
  }
  EXPECT_EQ("farview://open?password=secret", delegate->lastUrl);
  EXPECT_EQ(ApplicationState::Terminated, app.state());
}

TEST(ApplicationLifeCycle, OpenedUrlsAreRecordedAndHandedOn) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  Application app(loop, DeviceProfile{});
  std::vector<std::string> handled;
  app.setUrlHandler([&](const std::string& url) {
    handled.push_back(url);
    return true;
  });
  EXPECT_TRUE(app.openUrl("https://example.com/account"));
  EXPECT_EQ((std::vector<std::string>{"https://example.com/account"}), app.openedUrls());
  EXPECT_EQ(app.openedUrls(), handled);
  app.setIdleTimerDisabled(true);
  EXPECT_TRUE(app.isIdleTimerDisabled());
}

TEST(NotificationCenter, RemovalDuringAPostIsHonouredAndAdditionsWait) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  Application app(loop, DeviceProfile{});
  NotificationCenter& centre = app.notifications();
  Log log;
  auto a = std::make_shared<int>(0), b = std::make_shared<int>(0), c = std::make_shared<int>(0);
  // During the post of "x", a's observer removes b before b's turn and adds c. b is skipped in
  // this post, and c waits for the next one, so the first post logs only "a".
  centre.addObserver(a, "x", [&](const Notification&) {
    log.push_back("a");
    centre.removeObserver(b.get());
    centre.addObserver(c, "x", [&](const Notification&) { log.push_back("c"); });
  });
  centre.addObserver(b, "x", [&](const Notification&) { log.push_back("b"); });
  centre.post("x");
  EXPECT_EQ((Log{"a"}), log);
  log.clear();
  a.reset();  // a dead observer is dropped
  // With a's owner gone and b removed, c is the only observer left.
  centre.post("x");
  EXPECT_EQ((Log{"c"}), log);
}

class AnimationRecorder : public AnimationDelegate {
 public:
  explicit AnimationRecorder(Log& log) : m_log(log) {}
  void animationWillStart(const std::string& name, void*) override { m_log.push_back("start " + name); }
  void animationDidStop(const std::string& name, bool finished, void*) override {
    m_log.push_back("stop " + name + (finished ? " finished" : ""));
  }

 private:
  Log& m_log;
};

TEST(ViewAnimations, PropertiesTakeFinalValuesAtOnceAndCallbacksFollowOnTheClock) {
  test::UiFixture ui;
  Log log;
  auto delegate = std::make_shared<AnimationRecorder>(log);
  auto view = View::make(Rect(0, 0, 10, 10));
  // Everything between begin and commit belongs to the showKeyboard animation: 0.25 s,
  // ease-in-out, reporting to the recorder.
  ui.app.animations().begin("showKeyboard");
  ui.app.animations().setDuration(0.25);
  ui.app.animations().setCurve(AnimationCurve::EaseInOut);
  ui.app.animations().setDelegate(delegate);
  view->setFrame(Rect(0, 100, 10, 10));
  ui.app.animations().commit();
  EXPECT_EQ(Rect(0, 100, 10, 10), view->frame());
  EXPECT_TRUE(log.empty()) << "never inside commit";
  // 0.05 s of clock is enough for the start callback but short of the 0.25 s duration, so there is
  // no stop yet.
  ui.driver.wait(0.05);
  EXPECT_EQ((Log{"start showKeyboard"}), log);
  // settle runs the clock on until the animation ends, and the stop arrives with finished set.
  ui.driver.settle();
  EXPECT_EQ((Log{"start showKeyboard", "stop showKeyboard finished"}), log);
}

}  // namespace
}  // namespace farview::device
