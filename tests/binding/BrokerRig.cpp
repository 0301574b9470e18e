/*
 * A test rig for broker tests. The recording platform hands out a spy for each HTTPS request; the
 * spy notes every call under the request's index, then passes it on to the real request. The
 * broker peer runs a Python server from a scenario file and reads back the requests it reports.
 * Free helpers read query parameters, percent-decode text, and build cases for a Python signer.
 * The fixture runs the platform on its own loop and captures standard output and error; at
 * teardown it checks that no collected line holds any registered secret.
 */
#include "tests/binding/BrokerRig.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/broker/SigningClock.h"
#include "tests/support/RunProcess.h"
#include "tests/support/Wait.h"
#include "tests/support/hooks/HookRecorder.h"

namespace farview::test {
namespace {

// Passes every call on to the device's request and notes it in the platform's record first.
class SpyRequest final : public Tessera::PlatformHttpsRequest {
 public:
  // The spy owns `real` through a unique_ptr and deletes it along with itself; `index` is the
  // request's slot in the platform's record.
  SpyRequest(RecordingPlatform& platform, std::size_t index, Tessera::PlatformHttpsRequest* real)
      : m_platform(platform), m_index(index), m_real(real) {}

  void setMethod(const std::string& method) override {
    m_platform.note(m_index, "method " + method);
    m_real->setMethod(method);
  }
  void setCaching(bool useProtocolCachePolicy) override {
    m_platform.note(m_index, std::string("caching ") + (useProtocolCachePolicy ? "1" : "0"));
    m_real->setCaching(useProtocolCachePolicy);
  }
  void setTimeout(float seconds) override {
    char text[32];
    // One decimal place: a 2.5 second timeout is noted as "timeout 2.5".
    std::snprintf(text, sizeof text, "timeout %.1f", static_cast<double>(seconds));
    m_platform.note(m_index, text);
    m_real->setTimeout(seconds);
  }
  void addHeader(const std::string& name, const std::string& value) override {
    m_platform.note(m_index, "header " + name + ": " + value);
    m_real->addHeader(name, value);
  }
  void send() override {
    m_platform.note(m_index, "send");
    m_real->send();
  }

 private:
  RecordingPlatform& m_platform;
  const std::size_t m_index;
  const std::unique_ptr<Tessera::PlatformHttpsRequest> m_real;
};

// -1 marks a character that is not a hex digit, so `unescape` keeps that '%' as it stands.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void RecordingPlatform::log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  m_log.add(format, arguments);
  va_end(arguments);
}

Tessera::PlatformHttpsRequest* RecordingPlatform::createHttpsRequest(const std::string& url, const std::string& body,
                                                                     Tessera::PlatformHttpsRequestListener* listener) {
  // The slot is reserved under the lock, so requests made on different threads each get their own
  // index before any `note` for it can arrive.
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    index = m_requests.size();
    m_requests.push_back(Request{url, body, {}});
  }
  // The real request comes from the base PlatformiOS; the caller owns the returned spy.
  return new SpyRequest(*this, index, PlatformiOS::createHttpsRequest(url, body, listener));
}

// Returns a copy taken under the lock, so callers can read it while new requests keep arriving.
std::vector<RecordingPlatform::Request> RecordingPlatform::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void RecordingPlatform::note(std::size_t request, const std::string& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // `at` throws on an index that `createHttpsRequest` never handed out.
  m_requests.at(request).calls.push_back(call);
}

BrokerPeer::BrokerPeer(const Json::Value& scenario, CertKind kind) {
  // The scenario is written into the peer's own folder and passed to the server through
  // `--scenario`.
  const std::string file = m_folder.file("scenario.json");
  std::ofstream(file) << Json::writeString(Json::StreamWriterBuilder(), scenario);
  const CertSet& certs = testCertificates();
  m_process = std::make_unique<PeerProcess>(
      "broker_server.py", std::vector<std::string>{"--cert", certs.leafCert(kind), "--key", certs.leafKey(kind),
                                                   "--product-key", PRODUCT_KEY, "--product-secret", PRODUCT_SECRET,
                                                   "--scenario", file});
}

std::string BrokerPeer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(m_process->port()); }

// An empty `path` keeps every request event.
std::vector<Json::Value> BrokerPeer::requests(const std::string& path) const {
  std::vector<Json::Value> out;
  for (const Json::Value& event : m_process->events("request")) {
    if (path.empty() || event["path"].asString() == path) out.push_back(event);
  }
  return out;
}

// Polls for up to 20 seconds and is true once at least `n` requests match `path`.
bool BrokerPeer::waitForRequests(const std::string& path, std::size_t n) const {
  return waitUntil([&] { return requests(path).size() >= n; }, std::chrono::seconds(20));
}

// Each parameter is a [key, value] array and the first matching key wins. A key without a value
// and a missing key both give "".
std::string param(const Json::Value& request, const std::string& key) {
  for (const Json::Value& pair : request["params"]) {
    if (pair[0].asString() == key) return pair.size() > 1 ? pair[1].asString() : std::string();
  }
  return "";
}

// Keys come back in the order the request held them, with duplicates kept.
std::vector<std::string> paramKeys(const Json::Value& request) {
  std::vector<std::string> keys;
  for (const Json::Value& pair : request["params"]) keys.push_back(pair[0].asString());
  return keys;
}

// Decodes "%XX" escapes: "a%2Fb" gives "a/b". A '%' without two hex digits after it, as in "50%"
// or "%G1", is copied through unchanged.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Builds one case for the Python signer, with its product name and version taken from the
// platform.
Json::Value signerCase(Tessera::Platform& platform, const std::string& method, const std::string& url,
                       int64_t timestamp, const std::string& uid) {
  Json::Value entry;
  entry["method"] = method;
  entry["url"] = url;
  entry["key"] = BrokerPeer::PRODUCT_KEY;
  entry["secret"] = BrokerPeer::PRODUCT_SECRET;
  entry["prod"] = platform.getProd();
  entry["version"] = platform.getVersion();
  entry["timestamp"] = Json::Int64(timestamp);
  entry["uid"] = uid;
  return entry;
}

// A nonzero exit status gives a null Json::Value; otherwise the signer's output is parsed as JSON.
Json::Value signWithPython(const Json::Value& cases) {
  const ProcessResult result = runProcess({FARVIEW_PYTHON, FARVIEW_SOURCE_DIR "/tests/peers/broker_signer.py"},
                                          Json::writeString(Json::StreamWriterBuilder(), cases));
  if (result.status != 0) return Json::Value();
  Json::Value signedCases;
  std::istringstream(result.output) >> signedCases;
  return signedCases;
}

// The broker's one reply carries host, port and token joined by newlines, together with an empty
// config object.
Json::Value sessionScenario(int port, const std::string& token) {
  Json::Value reply;
  reply["json"]["message"] = "127.0.0.1\n" + std::to_string(port) + "\n" + token;
  reply["json"]["config"] = Json::Value(Json::objectValue);
  Json::Value scenario;
  scenario["run"].append(reply);
  return scenario;
}

void BrokerFixture::SetUp() {
  // The hook record is cleared so that teardown scans only this test's log calls.
  HookRecorder::instance().clear();
  Tessera::PlatformiOS::Settings settings;
  settings.caFile = testCertificates().caCert;
  settings.dataRoot = scratch.path();
  settings.mainLoop = &loop;
  settings.timeZone = "America/Argentina/Buenos_Aires";
  platform = std::make_unique<RecordingPlatform>(std::move(settings));
  addSecret(BrokerPeer::PRODUCT_SECRET);
  // Captures output from here on; TearDown reads it back and scans it for secrets.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

void BrokerFixture::TearDown() {
  // Clears any signing clock the test set, so the next test does not inherit it.
  Tessera::setSigningClock(nullptr);
  std::vector<std::string> lines = platform->logLines();
  for (const HookCall& call : HookRecorder::instance().calls(HookCall::Log)) lines.push_back(call.text);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  lines.push_back(out);
  lines.push_back(err);

  for (const auto& broker : m_brokers) {
    for (const Json::Value& request : broker->requests()) {
      const std::string canonical = request["canonical"].asString();
      if (!canonical.empty()) {
        addSecret(canonical);
        // Without a newline, rfind returns npos and npos + 1 wraps to 0, so the whole string is
        // registered.
        addSecret(canonical.substr(canonical.rfind('\n') + 1));  // the sorted query
      }
      const std::string signature = param(request, "signature");
      if (!signature.empty()) {
        addSecret(signature);
        // Both the raw and the percent-decoded signature are registered, since either form could
        // reach a log.
        addSecret(unescape(signature));
      }
    }
  }
  for (const std::string& secret : m_secrets) {
    // An empty secret would be found at position 0 of every line.
    if (secret.empty()) continue;
    for (const std::string& line : lines) {
      EXPECT_EQ(std::string::npos, line.find(secret)) << "a log line holds a secret";
    }
  }
  // Standard output and error were held back; they are shown when the test failed.
  if (HasFailure()) std::fprintf(stderr, "--- standard output\n%s--- standard error\n%s", out.c_str(), err.c_str());
}

Tessera::BrokerDef BrokerFixture::brokerDef(const BrokerPeer& peer) {
  Tessera::BrokerDef def(platform.get());
  def.productKey = BrokerPeer::PRODUCT_KEY;
  def.productSecret = BrokerPeer::PRODUCT_SECRET;
  def.serverUrl = peer.baseUrl();
  return def;
}

bool BrokerFixture::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return loop.runUntil(done, limit);
}

void BrokerFixture::runFor(std::chrono::milliseconds time) {
  // The condition is never met, so the loop always runs for the full `time`.
  loop.runUntil([] { return false; }, time);
}

BrokerPeer& BrokerFixture::startBroker(const Json::Value& scenario, CertKind kind) {
  // Each broker stays alive until teardown so that its requests can be scanned. The unique_ptr
  // keeps the returned reference valid as the vector grows.
  m_brokers.push_back(std::make_unique<BrokerPeer>(scenario, kind));
  return *m_brokers.back();
}

}  // namespace farview::test
