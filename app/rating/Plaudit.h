#pragma once
// The rating prompt: counts launches, returns to the foreground, significant events and minutes of
// browsing for the current version of the application in the user defaults and, when every threshold
// is met, the user has neither rated nor declined, no reminder is pending, the previous run did not
// crash and the network is reachable, shows an alert with three choices; each choice is reported to
// the service ("/app_review"). Counts and dates begun from nothing while the user defaults' file is
// unread never replace the file's once it reads (UserDefaults::Origin::MadeUp); the person's answers do.
//
// The application makes one with `make` at launch (on the main thread) and keeps it; it stops
// observing the application and finishes its counting when it goes.
//
// Threads: the counting calls (`appLaunched`, `appEnteredForeground`, `userDidSignificantEvent`,
// `userUsageTime`) may come from any thread. Counting, the criteria and the network check run on one
// worker of the instance's own, one call at a time in call order, so no count is lost; the worker is
// joined (after what was posted has run) when the instance goes. The alert, `hideRatingAlert`, the
// choice and `rateApp` run on the main thread; the worker posts the alert there, holding the instance
// weakly. The user defaults guard themselves; the configuration and context are read-only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/rating/SerialWorker.h"
#include "device/ui/AlertView.h"

namespace farview::device {
class Application;
class Bundle;
class HttpsClient;
class UserDefaults;
}  // namespace farview::device

class Plaudit : public farview::device::AlertViewDelegate, public std::enable_shared_from_this<Plaudit> {
 public:
  // What the service's configuration gives; nothing of it is built in.
  struct Configuration {
    std::string serviceBaseAddress;  // the service's HTTPS base address; empty: choices are not reported
    std::string reviewPageTemplate;  // the store's review page, "APP_ID" standing for the store identifier
    std::int64_t storeIdentifier = 0;
    std::string probeAddress;        // fetched by the network check; empty or not https: no network
  };

  // What the instance works with. The references must outlive it.
  struct Context {
    Context(farview::device::Application& application, farview::device::UserDefaults& defaults,
            farview::device::HttpsClient& https, const farview::device::Bundle& bundle)
        : application(application), defaults(defaults), https(https), bundle(bundle) {}

    farview::device::Application& application;  // alerts, opening the review page, life-cycle notifications
    farview::device::UserDefaults& defaults;
    farview::device::HttpsClient& https;        // the report and the probe; it owns them until they end
    const farview::device::Bundle& bundle;      // "CFBundleVersion" and "CFBundleName"
    // Whether the previous run ended in a crash (the crash-report service client knows); empty: no.
    std::function<bool()> previousRunCrashed;
    // Seconds since 1970; empty: the application's main loop's wall clock.
    std::function<double()> now;
    // The current locale's identifier; empty: the device's.
    std::function<std::string()> localeIdentifier;
    // Where log lines go; empty: standard error.
    std::function<void(const std::string&)> log;
  };

  // User-defaults keys.
  static constexpr const char* kFirstUseDate = "kPlauditFirstUseDate";
  static constexpr const char* kUseCount = "kPlauditUseCount";
  static constexpr const char* kSignificantEventCount = "kPlauditSignificantEventCount";
  static constexpr const char* kUsageTime = "kPlauditUsageTime";
  static constexpr const char* kCurrentVersion = "kPlauditCurrentVersion";
  static constexpr const char* kRatedCurrentVersion = "kPlauditRatedCurrentVersion";
  static constexpr const char* kDeclinedToRate = "kPlauditDeclinedToRate";
  static constexpr const char* kReminderRequestDate = "kPlauditReminderRequestDate";

  // Thresholds.
  static constexpr double kDaysUntilPromptSeconds = 432000;     // 5 days since the first use
  static constexpr std::int64_t kUsesUntilPrompt = 20;          // more launches than this
  static constexpr std::int64_t kSignificantEventsUntilPrompt = 0;
  static constexpr std::int64_t kMinutesUntilPrompt = 400;      // more minutes than this
  static constexpr double kRemindAfterSeconds = 259200;         // 3 days after "Remind me later"
  static constexpr double kProbeTimeoutSeconds = 20;

  // Button indexes of the alert.
  static constexpr int kButtonNoThanks = 0;
  static constexpr int kButtonRate = 1;
  static constexpr int kButtonRemindLater = 2;

  // Main thread: makes the instance and starts observing the application's will-resign-active.
  static std::shared_ptr<Plaudit> make(Context context, Configuration configuration);
  // Lets the counting posted so far run, then joins the worker.
  ~Plaudit() override;

  // Any thread: counts on the worker and, when `mayPrompt` and the conditions hold, shows the alert.
  void appLaunched(bool mayPrompt = true);
  void appEnteredForeground(bool mayPrompt);
  void userDidSignificantEvent(bool mayPrompt);
  // Any thread: adds minutes of browsing; may show the alert (no flag).
  void userUsageTime(int minutes);
  // Returns once every counting call made before has run (and posted its alert, if any).
  void waitUntilCounted();

  // Main thread.
  void appWillResignActive() { hideRatingAlert(); }
  // Marks this version rated and opens the store's review page.
  void rateApp();
  // Shows the alert, unless one is already shown.
  void showRatingAlert();
  // Dismisses a shown alert with button index -1, which records no choice.
  void hideRatingAlert();
  // The alert being shown, or the last one (null before the first).
  const std::shared_ptr<farview::device::AlertView>& ratingAlert() const { return m_ratingAlert; }
  void alertViewClickedButtonAtIndex(farview::device::AlertView& alert, int index) override;

  // The worker's steps, also callable directly (any thread) where a test wants one alone.
  void incrementUseCount();
  void incrementSignificantEventCount();
  void incrementUsageTime(int minutes);
  bool ratingConditionsHaveBeenMet() const;
  // Reads the default route's reachability and starts the probe request (not awaited).
  bool connectedToNetwork();
  // Sends the choice to "<base>/app_review"; the answer is ignored.
  void reportReview(int rating);

 private:
  enum class Counter { Use, SignificantEvent, UsageTime };
  Plaudit(Context context, Configuration configuration);

  void incrementAndRate(Counter counter, std::int64_t amount, bool mayPrompt);
  void count(Counter counter, std::int64_t amount);
  void startGet(const std::string& url, double timeoutSeconds, bool ignoreCaches);
  double now() const;
  std::string version() const;
  void log(const std::string& line) const;

  const Context m_context;
  const Configuration m_configuration;
  std::shared_ptr<farview::device::AlertView> m_ratingAlert;  // main thread only
  SerialWorker m_worker;  // last: joined before the fields above go
};
