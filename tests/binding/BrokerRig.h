#pragma once
// What the broker and connection tests share: the device platform with a record of its log lines and
// of every HTTPS request it makes, the Python broker (tests/peers/broker_server.py) over HTTPS with
// the test CA's certificates, and a fixture that runs the main loop and, at the end of every test,
// checks that no log line (the platform's, the session client's, standard output and error) holds a
// secret: the product secret, a password, a login token, a signed text or a signature.
// Threads: the test thread runs the main loop; the HTTPS worker only records through the platform's
// mutex.

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "binding/PlatformiOS.h"
#include "device/runloop/MainLoop.h"
#include "engine/broker/BrokerDef.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RecordedLog.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {

// The device platform; it records its log lines (instead of writing them) and every HTTPS request:
// address, body and the calls made on it, in order ("method POST", "caching 1", "timeout 5.0",
// "header <name>: <value>", "send").
class RecordingPlatform : public Tessera::PlatformiOS {
 public:
  struct Request {
    std::string url;
    std::string body;
    std::vector<std::string> calls;
  };

  explicit RecordingPlatform(Settings settings) : PlatformiOS(std::move(settings)) {}

  void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  Tessera::PlatformHttpsRequest* createHttpsRequest(const std::string& url, const std::string& body,
                                                    Tessera::PlatformHttpsRequestListener* listener) override;
  std::string getDeviceName() override { return deviceName.empty() ? PlatformiOS::getDeviceName() : deviceName; }

  std::vector<std::string> logLines() const { return m_log.lines(); }
  std::vector<Request> requests() const;
  void note(std::size_t request, const std::string& call);

  std::string deviceName;  // when set, in place of the device profile's

 private:
  RecordedLog m_log;
  mutable std::mutex m_mutex;  // guards m_requests
  std::vector<Request> m_requests;
};

// The Python broker with a scenario of replies, serving the certificate of that kind.
class BrokerPeer {
 public:
  static constexpr const char* PRODUCT_KEY = "farview-test-key";
  static constexpr const char* PRODUCT_SECRET = "Pr0duct+S3cret/for=tests";

  explicit BrokerPeer(const Json::Value& scenario = Json::Value(Json::objectValue), CertKind kind = CertKind::Good);

  // https://127.0.0.1:<port>
  std::string baseUrl() const;
  // The requests it received, in order ("request" events), of one path or of all.
  std::vector<Json::Value> requests(const std::string& path = "") const;
  // Waits until it has received n requests of that path.
  bool waitForRequests(const std::string& path, std::size_t n) const;
  const PeerProcess& process() const { return *m_process; }

 private:
  ScratchDir m_folder;
  std::unique_ptr<PeerProcess> m_process;
};

// A broker scenario whose one session reply names the session server on loopback at `port` with the
// login token `token`, and an empty configuration.
Json::Value sessionScenario(int port, const std::string& token);

// The value of a pair of a logged request ("" when absent), and the keys in the order sent.
std::string param(const Json::Value& request, const std::string& key);
std::vector<std::string> paramKeys(const Json::Value& request);
// Percent-decoding for reading what the broker received.
std::string unescape(const std::string& text);

// One case for the independent signer (tests/peers/broker_signer.py): the product's key and secret,
// the platform's product and version, the method, the address, the time and the stored UID ("" none).
Json::Value signerCase(Tessera::Platform& platform, const std::string& method, const std::string& url,
                       int64_t timestamp, const std::string& uid);
// What the independent signer makes of a list of cases: a list of {"url", "body", "canonical"}; null
// when it failed.
Json::Value signWithPython(const Json::Value& cases);

class BrokerFixture : public testing::Test {
 protected:
  // With the virtual clock, timers fire only when the test moves time on (loop.advance).
  explicit BrokerFixture(device::MainLoop::ClockMode clock = device::MainLoop::ClockMode::Real) : loop(clock) {}

  void SetUp() override;
  void TearDown() override;

  // A definition for the peer's base address with the product's key and secret.
  Tessera::BrokerDef brokerDef(const BrokerPeer& peer);
  // Runs the main loop until done holds (false after the limit).
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Runs the main loop for a while, for checks that nothing (more) happens.
  void runFor(std::chrono::milliseconds time);

  // A text that no log line may hold; the peers' signed texts and signatures are added by TearDown.
  void addSecret(const std::string& secret) { m_secrets.push_back(secret); }
  // A broker whose signed texts TearDown adds to the secrets.
  BrokerPeer& startBroker(const Json::Value& scenario = Json::Value(Json::objectValue), CertKind kind = CertKind::Good);

  ScratchDir scratch;
  device::MainLoop loop;
  std::unique_ptr<RecordingPlatform> platform;

 private:
  std::vector<std::unique_ptr<BrokerPeer>> m_brokers;
  std::vector<std::string> m_secrets;
};

}  // namespace farview::test
