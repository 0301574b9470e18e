#pragma once
// The rating prompt on a device user interface with a virtual clock, its user defaults and bundle in a
// scratch folder, and the service's rating endpoint as a Python HTTPS peer (tests/peers/
// app_review_server.py) trusted through the test CA.

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "app/rating/Plaudit.h"
#include "device/net/HttpsClient.h"
#include "device/net/Reachability.h"
#include "device/store/UserDefaults.h"
#include "device/ui/Bundle.h"
#include "tests/device/UiTestSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::app::test {

inline constexpr double kDay = 86400;

inline std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : std::string(1, c);
  }
  return out;
}

// A bundle folder whose Info.plist holds that version and name.
inline std::filesystem::path makeBundle(const std::filesystem::path& folder, const std::string& version,
                                        const std::string& name = "Farview") {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>"
         "<key>CFBundleVersion</key><string>" << xmlEscaped(version) << "</string>"
         "<key>CFBundleName</key><string>" << xmlEscaped(name) << "</string>"
         "</dict></plist>\n";
  return folder;
}

struct PlauditRig {
  // The review-page template and store identifier of these tests (the product's come from its
  // configuration).
  static constexpr const char* kReviewTemplate = "https://store.test/review?id=APP_ID&again=APP_ID";
  static constexpr std::int64_t kStoreIdentifier = 284910350;

  // The service's rating endpoint.
  static std::unique_ptr<farview::test::PeerProcess> startPeer() {
    const farview::test::CertSet& certs = farview::test::testCertificates();
    return std::make_unique<farview::test::PeerProcess>(
        "app_review_server.py", std::vector<std::string>{"--cert", certs.leafCert(farview::test::CertKind::Good),
                                                         "--key", certs.leafKey(farview::test::CertKind::Good)});
  }

  // With a peer of its own, or with `shared` (a peer several rigs use one after another).
  explicit PlauditRig(const std::string& version = "1.0", const std::string& locale = "en_US",
                      farview::test::PeerProcess* shared = nullptr)
      : m_ownPeer(shared ? nullptr : startPeer()),
        peer(shared ? *shared : *m_ownPeer),
        https(device::HttpsClient::Settings{farview::test::testCertificates().caCert}),
        defaults(scratch.path() / "defaults.plist"),
        m_locale(locale) {
    device::Reachability::setAnswer(device::ReachabilityFlags{true, false, false});
    bundle = std::make_unique<device::Bundle>(makeBundle(scratch.path() / ("bundle-" + version), version));
    remake();
  }
  ~PlauditRig() {
    plaudit.reset();
    device::Reachability::clearAnswer();
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(peer.port()); }

  // A new instance over the same defaults (a new launch), with `version` as the bundle's.
  void remake(const std::string& version = "") {
    plaudit.reset();
    if (!version.empty()) {
      bundle = std::make_unique<device::Bundle>(makeBundle(scratch.path() / ("bundle-" + version), version));
    }
    Plaudit::Context context{ui.app, defaults, https, *bundle};
    context.previousRunCrashed = [this] { return previousRunCrashed; };
    context.localeIdentifier = [this] { return m_locale; };
    context.log = [this](const std::string& line) { logLines.push_back(line); };
    plaudit = Plaudit::make(std::move(context), configuration());
  }

  Plaudit::Configuration configuration() const {
    Plaudit::Configuration c;
    c.serviceBaseAddress = base();
    c.reviewPageTemplate = kReviewTemplate;
    c.storeIdentifier = kStoreIdentifier;
    c.probeAddress = probeAddress.empty() ? base() + "/probe" : probeAddress;
    return c;
  }

  // Counting done, and what it posted to the main thread run.
  void settle() {
    plaudit->waitUntilCounted();
    ui.loop.poll();
  }
  double now() const { return ui.loop.wallClockSeconds(); }
  int visibleAlerts() { return static_cast<int>(ui.app.visibleAlerts().size()); }

  // Every counter and flag as if thresholds were just short of being met by one more launch.
  void nearlyDue() {
    defaults.setString(Plaudit::kCurrentVersion, bundle->version());
    defaults.setDouble(Plaudit::kFirstUseDate, now() - 5 * kDay);
    defaults.setInteger(Plaudit::kUseCount, 20);
    defaults.setInteger(Plaudit::kSignificantEventCount, 0);
    defaults.setInteger(Plaudit::kUsageTime, 401);
    defaults.setBool(Plaudit::kDeclinedToRate, false);
    defaults.setBool(Plaudit::kRatedCurrentVersion, false);
    defaults.setDouble(Plaudit::kReminderRequestDate, 0);
  }

  farview::test::ScratchDir scratch;

 private:
  std::unique_ptr<farview::test::PeerProcess> m_ownPeer;

 public:
  farview::test::PeerProcess& peer;
  device::test::UiFixture ui;
  device::HttpsClient https;
  device::UserDefaults defaults;
  std::unique_ptr<device::Bundle> bundle;
  bool previousRunCrashed = false;
  std::string probeAddress;  // empty: the peer's "/probe"
  std::vector<std::string> logLines;
  std::shared_ptr<Plaudit> plaudit;

 private:
  std::string m_locale;
};

}  // namespace farview::app::test
