/*
 * Counts uses, returns to the foreground, significant events and minutes for the current bundle
 * version in the user defaults, always on the instance's serial worker. After each count the
 * worker checks the thresholds and the network, then posts the rating alert to the main loop.
 * `make` hands out a shared_ptr, so the will-resign-active observer and each posted alert hold the
 * instance only weakly and do nothing once it is gone. The person's choice is first reported to
 * the service, then stored in the defaults or used to open the store's review page.
 */
#include "app/rating/Plaudit.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "binding/UrlEncode.h"
#include "device/net/HttpsClient.h"
#include "device/net/Reachability.h"
#include "device/net/UrlParser.h"
#include "device/runloop/MainLoop.h"
#include "device/store/UserDefaults.h"
#include "device/ui/Application.h"
#include "device/ui/Bundle.h"
#include "device/ui/Locale.h"
#include "device/ui/NotificationCenter.h"

namespace {

std::string replaceAll(std::string text, const std::string& placeholder, const std::string& value) {
  // The search resumes after the inserted value, so a value that contains the placeholder is not
  // scanned again; "x/APP_ID/APP_ID" with "42" gives "x/42/42".
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

std::shared_ptr<Plaudit> Plaudit::make(Context context, Configuration configuration) {
  // Built with new, not make_shared, because the constructor is private.
  std::shared_ptr<Plaudit> plaudit(new Plaudit(std::move(context), std::move(configuration)));
  std::weak_ptr<Plaudit> weak = plaudit;
  // The callback holds only a weak handle, so a notification arriving after the last owner has
  // released the instance does nothing.
  plaudit->m_context.application.notifications().addObserver(
      plaudit, farview::device::notification_names::kWillResignActive,
      [weak](const farview::device::Notification&) {
        if (auto self = weak.lock()) self->appWillResignActive();
      });
  return plaudit;
}

Plaudit::Plaudit(Context context, Configuration configuration)
    : m_context(std::move(context)), m_configuration(std::move(configuration)) {}

Plaudit::~Plaudit() = default;  // m_worker, the last field, goes first: it runs what was posted, then joins

void Plaudit::appLaunched(bool mayPrompt) {
  // Capturing raw `this` relies on m_worker being the last field: it is destroyed first and runs
  // every posted task before the other fields go.
  m_worker.post([this, mayPrompt] { incrementAndRate(Counter::Use, 1, mayPrompt); });
}

// A return to the foreground is counted exactly as a launch, in the same use counter.
void Plaudit::appEnteredForeground(bool mayPrompt) { appLaunched(mayPrompt); }

void Plaudit::userDidSignificantEvent(bool mayPrompt) {
  m_worker.post([this, mayPrompt] { incrementAndRate(Counter::SignificantEvent, 1, mayPrompt); });
}

void Plaudit::userUsageTime(int minutes) {
  // Minutes always pass true, so any usage report may prompt.
  m_worker.post([this, minutes] { incrementAndRate(Counter::UsageTime, minutes, true); });
}

void Plaudit::waitUntilCounted() { m_worker.waitUntilIdle(); }

void Plaudit::incrementAndRate(Counter counter, std::int64_t amount, bool mayPrompt) {
  count(counter, amount);
  // The count is stored even when no prompt follows; the short-circuit order means the probe
  // request starts only after every rating condition holds.
  if (!mayPrompt || !ratingConditionsHaveBeenMet() || !connectedToNetwork()) return;
  // Alerts belong to the main thread, and this code runs on the worker, so it posts a weak handle;
  // a released instance shows nothing.
  m_context.application.loop().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->showRatingAlert();
  });
}

// These skip the worker and run on the caller's thread.
void Plaudit::incrementUseCount() { count(Counter::Use, 1); }
void Plaudit::incrementSignificantEventCount() { count(Counter::SignificantEvent, 1); }
void Plaudit::incrementUsageTime(int minutes) { count(Counter::UsageTime, minutes); }

void Plaudit::count(Counter counter, std::int64_t amount) {
  farview::device::UserDefaults& defaults = m_context.defaults;
  // While the user defaults' file is unread, the counts and dates here begin from nothing: they never
  // replace the file's own once it reads (a person's answers to the alert do).
  constexpr farview::device::UserDefaults::Origin madeUp = farview::device::UserDefaults::Origin::MadeUp;
  const std::string current = version();
  std::optional<std::string> tracked = defaults.stringForKey(kCurrentVersion);
  // With no tracked version yet, the current one is stored, so the first call counts through the
  // same-version branch.
  if (!tracked) {
    defaults.setString(kCurrentVersion, current, madeUp);
    tracked = current;
  }
  const char* counterKey = counter == Counter::Use                ? kUseCount
                           : counter == Counter::SignificantEvent ? kSignificantEventCount
                                                                  : kUsageTime;
  if (*tracked == current) {
    // The first-use date is stamped only while it is unset or 0, so later uses keep the earliest
    // time.
    if (defaults.doubleForKey(kFirstUseDate).value_or(0) == 0) defaults.setDouble(kFirstUseDate, now(), madeUp);
    defaults.setInteger(counterKey, defaults.integerForKey(counterKey).value_or(0) + amount, madeUp);
  } else {
    // A new version: every counter starts afresh, with this call counted.
    defaults.setString(kCurrentVersion, current, madeUp);
    defaults.setDouble(kFirstUseDate, counter == Counter::Use ? now() : 0, madeUp);
    defaults.setInteger(kUseCount, counter == Counter::Use ? 1 : 0, madeUp);
    defaults.setInteger(kSignificantEventCount, counter == Counter::SignificantEvent ? 1 : 0, madeUp);
    defaults.setInteger(kUsageTime, counter == Counter::UsageTime ? amount : 0, madeUp);
    defaults.setBool(kRatedCurrentVersion, false, madeUp);
    defaults.setBool(kDeclinedToRate, false, madeUp);
    defaults.setDouble(kReminderRequestDate, 0, madeUp);
  }
  defaults.synchronize();
}

// Each threshold is checked in turn against the stored values: 20 uses fail and 21 pass; 400
// minutes fail and 401 pass. The significant-event threshold is 0, so any count of 0 or more
// passes.
bool Plaudit::ratingConditionsHaveBeenMet() const {
  const farview::device::UserDefaults& defaults = m_context.defaults;
  const double time = now();
  // An unset date (0) counts as long ago.
  if (time - defaults.doubleForKey(kFirstUseDate).value_or(0) < kDaysUntilPromptSeconds) return false;
  if (defaults.integerForKey(kUseCount).value_or(0) <= kUsesUntilPrompt) return false;
  if (defaults.integerForKey(kSignificantEventCount).value_or(0) < kSignificantEventsUntilPrompt) return false;
  if (defaults.integerForKey(kUsageTime).value_or(0) <= kMinutesUntilPrompt) return false;
  if (defaults.boolForKey(kDeclinedToRate).value_or(false)) return false;
  if (defaults.boolForKey(kRatedCurrentVersion).value_or(false)) return false;
  if (time - defaults.doubleForKey(kReminderRequestDate).value_or(0) < kRemindAfterSeconds) return false;
  // The crash check comes last, so its log line appears only when every other condition passed.
  if (m_context.previousRunCrashed && m_context.previousRunCrashed()) {
    log("Rating prompt held back: the previous run crashed");
    return false;
  }
  return true;
}

bool Plaudit::connectedToNetwork() {
  const std::optional<farview::device::ReachabilityFlags> flags = farview::device::Reachability::defaultRoute();
  if (!flags) {
    log("Error. Could not recover network reachability flags");
    return false;
  }
  // Reachable without needing a connection to be set up first, or on a transient connection.
  const bool reachable = (flags->reachable && !flags->connectionRequired) || flags->transientConnection;
  // The probe's outcome is not awaited; only whether it could start counts.
  const farview::device::ParsedUrl probe = farview::device::parseUrl(m_configuration.probeAddress);
  // Only an https address that parses and has a host counts; anything else reports no network.
  const bool started = probe.valid && probe.scheme == "https" && !probe.host.empty();
  if (started) startGet(m_configuration.probeAddress, kProbeTimeoutSeconds, true);
  return reachable && started;
}

void Plaudit::showRatingAlert() {
  // Repeated calls while the alert is visible do nothing; once hidden, a new alert replaces the
  // old one.
  if (m_ratingAlert && m_ratingAlert->isVisible()) return;  // one alert at most
  const std::string name = m_context.bundle.infoString("CFBundleName").value_or("");
  // shared_from_this makes the instance the delegate; this needs the shared_ptr ownership that
  // make sets up.
  m_ratingAlert = std::make_shared<farview::device::AlertView>(
      m_context.application, "Rate " + name,
      "If you enjoy using " + name +
          ", would you mind taking a moment to rate it? It won't take more than a minute. Thanks for your support!",
      shared_from_this(), "No, Thanks", std::vector<std::string>{"Rate " + name, "Remind me later"});
  m_ratingAlert->show();
}

void Plaudit::hideRatingAlert() {
  if (m_ratingAlert && m_ratingAlert->isVisible()) m_ratingAlert->dismissWithClickedButtonIndex(-1, false);
}

void Plaudit::alertViewClickedButtonAtIndex(farview::device::AlertView&, int index) {
  // Every index is reported, including unknown ones, before any of them is acted on.
  reportReview(index);
  switch (index) {
    case kButtonNoThanks:
      m_context.defaults.setBool(kDeclinedToRate, true);
      m_context.defaults.synchronize();
      break;
    case kButtonRate:
      rateApp();
      break;
    case kButtonRemindLater:
      m_context.defaults.setDouble(kReminderRequestDate, now());
      m_context.defaults.synchronize();
      break;
    // Any other index, such as -1, changes no defaults, although it was already reported above.
    default:
      break;
  }
}

void Plaudit::rateApp() {
  // This version is marked rated and saved even when there is no review page to open.
  m_context.defaults.setBool(kRatedCurrentVersion, true);
  m_context.defaults.synchronize();
  if (m_configuration.reviewPageTemplate.empty()) return;
  m_context.application.openUrl(
      replaceAll(m_configuration.reviewPageTemplate, "APP_ID", std::to_string(m_configuration.storeIdentifier)));
}

void Plaudit::reportReview(int rating) {
  // With no base address, no report is sent.
  if (m_configuration.serviceBaseAddress.empty()) return;
  const std::string locale =
      m_context.localeIdentifier ? m_context.localeIdentifier() : farview::device::currentLocaleIdentifier();
  // Every value escaped: a locale or version may hold "@", "&" or spaces.
  startGet(m_configuration.serviceBaseAddress + "/app_review?rating=" + std::to_string(rating) +
               "&country_code=" + urlEncode(locale) + "&version=" + urlEncode(version()),
           60, false);
}

void Plaudit::startGet(const std::string& url, double timeoutSeconds, bool ignoreCaches) {
  farview::device::UrlRequest request;
  request.url = url;
  request.timeoutSeconds = timeoutSeconds;
  request.useProtocolCachePolicy = !ignoreCaches;
  // Fire and forget: the client owns the transfer until it ends; nothing of this instance is reached.
  m_context.https.start(request, [](farview::device::UrlResponse) {});
}

double Plaudit::now() const {
  // An injected clock takes precedence over the main loop's wall clock.
  return m_context.now ? m_context.now() : m_context.application.loop().wallClockSeconds();
}

// A bundle with no version yields "", which is then tracked and compared like any other version.
std::string Plaudit::version() const { return m_context.bundle.infoString("CFBundleVersion").value_or(""); }

void Plaudit::log(const std::string& line) const {
  if (m_context.log) {
    m_context.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}
