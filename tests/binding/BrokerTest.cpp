// The broker client against the Python broker: registration, session requests and their replies,
// retries, the request's form (headers, escaped values, signatures the broker accepts) and its log.
#include <gtest/gtest.h>

#include <regex>

#include "engine/broker/Broker.h"
#include "engine/broker/BrokerConnectionResponseHandler.h"
#include "engine/broker/Connection.h"
#include "engine/broker/ConnectionRequest.h"
#include "tests/binding/BrokerRig.h"

namespace Tessera {
namespace {

using farview::test::BrokerPeer;
using farview::test::CertKind;
using farview::test::param;
using farview::test::unescape;
using namespace std::chrono_literals;

const std::string UID36 = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

struct Registrations : BrokerListener {
  int succeeded = 0;
  int failed = 0;
  std::string uid;
  void onBrokerRegisterDeviceSucceeded(Broker&, const std::string& u) override {
    ++succeeded;
    uid = u;
  }
  void onBrokerRegisterDeviceFailed(Broker&) override { ++failed; }
  int calls() const { return succeeded + failed; }
};

// Owns one session request, as a connection does, and keeps what it was told.
struct Answer : BrokerConnectionResponseHandler {
  std::unique_ptr<BrokerRequest> request;
  int calls = 0;
  int failure = -1;  // -1: succeeded
  bool hasResponse = false;
  Json::Value response;
  std::string host;
  int port = 0;
  std::string token;
  Json::Value config;

  void onSucceeded(BrokerRequest& r, const std::string& h, int p, const std::string& t, const Json::Value& c) override {
    EXPECT_EQ(request.get(), &r);
    ++calls;
    host = h;
    port = p;
    token = t;
    config = c;
    request.reset();
  }
  void onFailed(BrokerRequest& r, int code, const Json::Value* reply) override {
    EXPECT_EQ(request.get(), &r);
    ++calls;
    failure = code;
    hasResponse = reply != nullptr;
    if (reply) response = *reply;
    request.reset();
  }
};

Json::Value reply(const std::string& member, const Json::Value& value) {
  Json::Value r;
  r[member] = value;
  return r;
}

Json::Value jsonReply(const Json::Value& body) { return reply("json", body); }

class BrokerTest : public farview::test::BrokerFixture {
 protected:
  explicit BrokerTest(farview::device::MainLoop::ClockMode clock = farview::device::MainLoop::ClockMode::Real)
      : BrokerFixture(clock) {}

  ConnectionDef connectionDef() {
    ConnectionDef def(platform.get());
    def.openURL = "http://example.com/start?q=1&r=2";
    return def;
  }

  // Starts a session request of the connection's definition, answered to `answer`.
  void startRequest(Broker& broker, const Connection& connection, Answer& answer, bool reconnect = false) {
    answer.request.reset(broker.createConnectionRequest(connection, reconnect, &answer));
    ASSERT_TRUE(answer.request);
    answer.request->start();
    EXPECT_EQ(0, answer.calls) << "never inside start";
  }

  std::vector<std::string> brokerLogLines() {
    std::vector<std::string> lines;
    for (const std::string& line : platform->logLines()) {
      if (line.rfind("Broker", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(BrokerTest, AStoredUidAnswersAtOnceAndSendsNothing) {
  BrokerPeer& peer = startBroker();
  Broker broker(brokerDef(peer));
  EXPECT_FALSE(broker.isDeviceRegistered());
  platform->setUid(broker.getDef().serverUrl, UID36);
  EXPECT_TRUE(broker.isDeviceRegistered());
  EXPECT_EQ(UID36, broker.uid());

  Registrations first, second;
  broker.addListener(first);
  broker.addListener(second);
  broker.registerDevice(true);
  EXPECT_EQ(1, first.succeeded);
  EXPECT_EQ(1, second.succeeded);
  EXPECT_EQ(UID36, second.uid);
  EXPECT_TRUE(platform->requests().empty());
}

TEST_F(BrokerTest, RegistrationReplies) {
  struct Case {
    Json::Value reply;
    bool registered;
  };
  const Case cases[] = {
      {jsonReply(reply("uid", UID36.substr(1))), false},  // 35 characters
      {jsonReply(reply("uid", UID36 + "x")), false},      // 37
      {jsonReply(reply("uid", 123456)), false},
      {jsonReply(reply("uid", Json::Value(Json::arrayValue))), false},
      {jsonReply(Json::Value(Json::objectValue)), false},
      {reply("body", "[\"" + UID36 + "\"]"), false},
      {reply("body", "{\"uid\": \"" + UID36), false},
      {reply("body", "<uid>" + UID36 + "</uid>"), false},
      {reply("status", 404), false},
      {reply("status", 401), false},
      {reply("status", 500), false},
      {jsonReply(reply("uid", UID36)), true},
  };
  Json::Value scenario;
  for (const Case& c : cases) scenario["register"].append(c.reply);
  BrokerPeer& peer = startBroker(scenario);
  Broker broker(brokerDef(peer));
  Registrations listener;
  broker.addListener(listener);

  int calls = 0;
  int replies200 = 0;
  for (const Case& c : cases) {
    broker.registerDevice(false);
    EXPECT_EQ(calls, listener.calls()) << "never inside registerDevice";
    ASSERT_TRUE(runUntil([&] { return listener.calls() > calls; })) << c.reply;
    ++calls;
    EXPECT_EQ(c.registered ? 1 : 0, listener.succeeded) << c.reply;
    EXPECT_EQ(c.registered, broker.isDeviceRegistered()) << c.reply;
    if (!c.reply.isMember("status")) ++replies200;
  }
  EXPECT_EQ(UID36, listener.uid);
  EXPECT_EQ(UID36, broker.uid());

  // Each request: a POST of the signed query with caching on, 5 s, and the three headers in order.
  const std::vector<farview::test::RecordingPlatform::Request> sent = platform->requests();
  ASSERT_EQ(std::size(cases), sent.size());
  for (const auto& request : sent) {
    EXPECT_EQ(peer.baseUrl() + "/register", request.url);
    const std::vector<std::string> calls = {
        "method POST",
        "caching 1",
        "timeout 5.0",
        "header Content-Type: application/x-www-form-urlencoded; charset=utf-8",
        "header Content-Length: " + std::to_string(request.body.size()),
        "header Accept: application/xml",
        "send"};
    EXPECT_EQ(calls, request.calls);
  }
  for (const Json::Value& request : peer.requests()) {
    EXPECT_TRUE(request["signature_ok"].asBool()) << request["problem"];
    EXPECT_EQ("iphone", param(request, "device"));
    EXPECT_EQ("", param(request, "uid"));
    std::vector<std::string> names;
    for (const Json::Value& header : request["headers"]) names.push_back(header[0].asString());
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("Content-Type"), at("Content-Length"));
    EXPECT_LT(at("Content-Length"), at("Accept"));
    EXPECT_LT(at("Accept"), static_cast<long>(names.size()));
  }
  // One line per reply of status 200, with the time only.
  const std::vector<std::string> lines = brokerLogLines();
  EXPECT_EQ(static_cast<std::size_t>(replies200), lines.size());
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, std::regex("Broker returned in [0-9]+\\.[0-9]{6}s"))) << line;
}

TEST_F(BrokerTest, ConcurrentRegistrationsShareOneRequest) {
  BrokerPeer& peer = startBroker();
  Broker broker(brokerDef(peer));
  Registrations first, second;
  broker.addListener(first);
  broker.addListener(second);
  broker.registerDevice(false);
  broker.registerDevice(true);
  ASSERT_TRUE(runUntil([&] { return second.calls() > 0; }));
  runFor(200ms);
  EXPECT_EQ(1, first.succeeded);
  EXPECT_EQ(1, second.succeeded);
  EXPECT_EQ(0, first.failed + second.failed);
  EXPECT_EQ(1u, peer.requests().size());
  EXPECT_EQ(1u, platform->requests().size());
}

TEST_F(BrokerTest, ValuesPutIntoTheQueryAreEscaped) {
  BrokerPeer& peer = startBroker();
  Broker broker(brokerDef(peer));
  Registrations listener;
  broker.addListener(listener);
  platform->deviceName = "My Phone&uid=evil&key=other";
  broker.registerDevice(true);
  ASSERT_TRUE(runUntil([&] { return listener.calls() > 0; }));
  EXPECT_EQ(1, listener.succeeded);

  const Json::Value request = peer.requests().at(0);
  EXPECT_TRUE(request["signature_ok"].asBool()) << request["problem"];
  EXPECT_EQ("my%20phone%26uid%3Devil%26key%3Dother", param(request, "device"));
  EXPECT_EQ(BrokerPeer::PRODUCT_KEY, param(request, "key"));
  EXPECT_EQ("", param(request, "uid"));
  // The device identifier is asked for, and is empty on this device.
  const std::vector<std::string> keys = farview::test::paramKeys(request);
  EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "udid"));
}

TEST_F(BrokerTest, SessionReplies) {
  Json::Value config;
  config["url"] = "http://example.com/";
  config["ad_networks"] = Json::Value(Json::arrayValue);
  Json::Value success;
  success["message"] = "127.0.0.1\n4433\ntok-1\nignored";
  success["config"] = config;
  Json::Value failed;
  failed["status"] = "failed";
  failed["detail"] = "all servers busy";

  struct Case {
    Json::Value reply;
    int failure;  // -1: success
    bool hasResponse;
  };
  const Case cases[] = {
      {jsonReply(success), -1, false},
      {jsonReply(reply("message", "127.0.0.1\n4433\ntok-2")), -1, false},
      {jsonReply(failed), FAILURE_SESSION, true},
      {jsonReply(reply("message", "127.0.0.1\n4433")), FAILURE_SESSION, true},
      {jsonReply(reply("message", "127.0.0.1\n70000\ntok")), FAILURE_SESSION, true},
      {jsonReply(reply("message", 42)), FAILURE_SESSION, true},
      {jsonReply(reply("action", Json::Value(Json::objectValue))), FAILURE_SESSION, true},
      {reply("body", "[\"127.0.0.1\", 4433]"), FAILURE_SESSION, true},
      {reply("body", "null"), FAILURE_SESSION, true},
      {reply("body", ""), FAILURE_SESSION, true},
      {reply("body", "{\"message\": \"127.0.0.1\\n44"), FAILURE_SESSION, true},
      {reply("status", 401), FAILURE_AUTHENTICATION, false},
      {reply("status", 404), FAILURE_HTTP, false},
  };
  Json::Value scenario;
  for (const Case& c : cases) scenario["run"].append(c.reply);
  BrokerPeer& peer = startBroker(scenario);
  Broker broker(brokerDef(peer));
  platform->setUid(broker.getDef().serverUrl, UID36);
  Connection connection(broker, connectionDef());

  for (const Case& c : cases) {
    Answer answer;
    startRequest(broker, connection, answer);
    ASSERT_TRUE(runUntil([&] { return answer.calls > 0; })) << c.reply;
    EXPECT_EQ(c.failure, answer.failure) << c.reply;
    EXPECT_EQ(c.hasResponse, answer.hasResponse) << c.reply;
  }

  const std::vector<Json::Value> requests = peer.requests("/run");
  ASSERT_EQ(std::size(cases), requests.size());
  for (const Json::Value& request : requests) {
    EXPECT_TRUE(request["signature_ok"].asBool()) << request["problem"];
    EXPECT_EQ(UID36, param(request, "uid"));
    EXPECT_EQ("false", param(request, "reconnect"));
    EXPECT_EQ("iphone", param(request, "device"));
    EXPECT_EQ("auto", param(request, "region"));
    EXPECT_EQ("America%2FArgentina%2FBuenos_Aires", param(request, "timezone"));
    EXPECT_EQ("http://example.com/start?q=1&r=2", unescape(param(request, "url")));
    EXPECT_EQ("", param(request, "email"));
    EXPECT_EQ("", param(request, "password"));
  }
}

TEST_F(BrokerTest, WhatASessionReplyHandsOn) {
  Json::Value success;
  success["message"] = "session.example\n4433 \ntok-1\n\nmore";
  success["config"]["url"] = "http://example.com/";
  Json::Value failed;
  failed["status"] = "failed";
  failed["detail"] = "all servers busy";
  Json::Value scenario;
  scenario["run"].append(jsonReply(success));
  scenario["run"].append(jsonReply(reply("message", "h\n1\nt")));
  scenario["run"].append(jsonReply(failed));
  BrokerPeer& peer = startBroker(scenario);
  Broker broker(brokerDef(peer));
  platform->setUid(broker.getDef().serverUrl, UID36);
  Connection connection(broker, connectionDef());
  addSecret("tok-1");

  Answer withConfig, withoutConfig, refused;
  for (Answer* answer : {&withConfig, &withoutConfig, &refused}) {
    startRequest(broker, connection, *answer);
    ASSERT_TRUE(runUntil([&] { return answer->calls > 0; }));
  }
  EXPECT_EQ("session.example", withConfig.host);
  EXPECT_EQ(4433, withConfig.port);
  EXPECT_EQ("tok-1", withConfig.token);
  EXPECT_EQ("http://example.com/", withConfig.config["url"].asString());
  EXPECT_TRUE(withoutConfig.config.isNull());
  EXPECT_EQ(FAILURE_SESSION, refused.failure);
  EXPECT_EQ("all servers busy", refused.response["detail"].asString());
}

TEST_F(BrokerTest, AccountAndGroupLogins) {
  BrokerPeer& peer = startBroker();
  Broker broker(brokerDef(peer));
  platform->setUid(broker.getDef().serverUrl, UID36);

  struct Case {
    std::string email;
    std::string password;
    std::string groupName;
    std::string groupSecret;
    std::string groupUrlId;
    std::string openURL;   // what the broker receives, decoded
    std::string email64;   // the "email" pair as sent
    std::string password64;
  };
  const Case cases[] = {
      {"user@example.com", "pa ss:w@rd/", "", "", "", "http://example.com/start?q=1&r=2", "user%40example.com",
       "pa%20ss%3Aw%40rd%2F"},
      {" \t", "ignored", "", "", "", "http://example.com/start?q=1&r=2", "", ""},
      {"", "", "  team a \n", "s:e@c", "", "farview://group://team%20a:s%3Ae%40c", "", ""},
      {"", "", "team", "sec", "id/1", "farview://group://team:sec@id%2F1", "", ""},
  };
  for (const Case& c : cases) {
    ConnectionDef def = connectionDef();
    def.email = c.email;
    def.password = c.password;
    def.groupName = c.groupName;
    def.groupSecret = c.groupSecret;
    def.groupUrlId = c.groupUrlId;
    if (!c.password.empty()) addSecret(c.password);
    if (!c.password64.empty()) addSecret(c.password64);
    Connection connection(broker, def);
    Answer answer;
    startRequest(broker, connection, answer, true);
    ASSERT_TRUE(runUntil([&] { return answer.calls > 0; }));
    EXPECT_EQ(FAILURE_SESSION, answer.failure);
  }
  const std::vector<Json::Value> requests = peer.requests("/run");
  ASSERT_EQ(std::size(cases), requests.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Json::Value& request = requests[i];
    EXPECT_TRUE(request["signature_ok"].asBool()) << request["problem"];
    EXPECT_EQ(cases[i].openURL, unescape(param(request, "url")));
    EXPECT_EQ(cases[i].email64, param(request, "email"));
    EXPECT_EQ(cases[i].password64, param(request, "password"));
    EXPECT_EQ("true", param(request, "reconnect"));
  }
  // The account travels in the signed body, never in the address.
  for (const auto& sent : platform->requests()) EXPECT_EQ(peer.baseUrl() + "/run", sent.url);
}

TEST_F(BrokerTest, ABrokerWithTheWrongCertificateIsATransportFailure) {
  BrokerPeer& peer = startBroker(Json::Value(Json::objectValue), CertKind::WrongHost);
  Broker broker(brokerDef(peer));
  platform->setUid(broker.getDef().serverUrl, UID36);
  Connection connection(broker, connectionDef());
  Answer answer;
  startRequest(broker, connection, answer);
  ASSERT_TRUE(runUntil([&] { return answer.calls > 0; }));
  EXPECT_EQ(FAILURE_CONNECTION, answer.failure);
  EXPECT_FALSE(answer.hasResponse);
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(BrokerTest, ABaseAddressWithUserInformationCannotTakeTheAccount) {
  BrokerPeer& peer = startBroker();
  BrokerDef def = brokerDef(peer);
  def.serverUrl = "https://someone:else@127.0.0.1:" + std::to_string(peer.process().port());
  Broker broker(def);
  platform->setUid(broker.getDef().serverUrl, UID36);
  ConnectionDef account = connectionDef();
  account.email = "user@example.com";
  account.password = "pw-Secret";
  addSecret(account.password);
  Connection connection(broker, account);

  Answer answer;
  startRequest(broker, connection, answer);
  ASSERT_TRUE(runUntil([&] { return answer.calls > 0; }));
  EXPECT_EQ(FAILURE_CONNECTION, answer.failure);
  EXPECT_TRUE(platform->requests().empty());
  // Nor is a stop address made for it.
  EXPECT_EQ("", broker.stopUrl(connection).getText());
}

TEST_F(BrokerTest, StopAddress) {
  BrokerPeer& peer = startBroker();
  for (const std::string& base : {peer.baseUrl(), peer.baseUrl() + "/"}) {
    BrokerDef def = brokerDef(peer);
    def.serverUrl = base;
    Broker broker(def);
    ConnectionDef account = connectionDef();
    account.email = " user@example.com ";
    account.password = "p w";
    Connection connection(broker, account);
    const Url stop = broker.stopUrl(connection);
    const std::string authority = "https://user%40example.com:p%20w@127.0.0.1:" + std::to_string(peer.process().port());
    EXPECT_EQ(authority + (base.back() == '/' ? "//stop" : "/stop"), stop.getText());
    EXPECT_EQ("user@example.com", stop.getUser());
    EXPECT_EQ("p w", stop.getPassword());
    EXPECT_EQ("", stop.getQuery());
  }
}

TEST_F(BrokerTest, RetryComesBackAfterTwoSecondsWithAFreshTimestamp) {
  Json::Value scenario;
  scenario["run"].append(jsonReply(reply("action", "retry")));
  scenario["run"].append(jsonReply(reply("message", "127.0.0.1\n4433\ntok")));
  BrokerPeer& peer = startBroker(scenario);
  Broker broker(brokerDef(peer));
  platform->setUid(broker.getDef().serverUrl, UID36);
  Connection connection(broker, connectionDef());
  Answer answer;
  startRequest(broker, connection, answer);
  ASSERT_TRUE(runUntil([&] { return answer.calls > 0; }));
  EXPECT_EQ(-1, answer.failure);
  EXPECT_EQ("tok", answer.token);

  const std::vector<Json::Value> requests = peer.requests("/run");
  ASSERT_EQ(2u, requests.size());
  EXPECT_GE(requests[1]["time"].asDouble() - requests[0]["time"].asDouble(), 2.0);
  EXPECT_GE(std::stoll(param(requests[1], "timestamp")), std::stoll(param(requests[0], "timestamp")) + 2);
  EXPECT_NE(param(requests[0], "signature"), param(requests[1], "signature"));
  for (const Json::Value& request : requests) EXPECT_TRUE(request["signature_ok"].asBool()) << request["problem"];
}

class BrokerVirtualTime : public BrokerTest {
 protected:
  BrokerVirtualTime() : BrokerTest(farview::device::MainLoop::ClockMode::Virtual) {}
};

TEST_F(BrokerVirtualTime, RetriesAreTimedAndEndWithTheirRequest) {
  Json::Value scenario;
  scenario["run"].append(jsonReply(reply("action", "retry")));
  BrokerPeer& peer = startBroker(scenario);
  Broker broker(brokerDef(peer));
  platform->setUid(broker.getDef().serverUrl, UID36);
  Connection connection(broker, connectionDef());
  Answer answer;
  startRequest(broker, connection, answer);

  const auto sent = [&] { return platform->requests().size(); };
  ASSERT_TRUE(runUntil([&] { return brokerLogLines().size() == 1; }));
  loop.advance(1900ms);
  EXPECT_EQ(1u, sent());
  loop.advance(100ms);
  EXPECT_EQ(2u, sent());
  ASSERT_TRUE(runUntil([&] { return brokerLogLines().size() == 2; }));
  // Retried as often as the broker asks; deleting the request cancels the timer that waits.
  answer.request.reset();
  loop.advance(10s);
  runFor(100ms);
  EXPECT_EQ(2u, sent());
  EXPECT_EQ(2u, peer.requests().size());
  EXPECT_EQ(0, answer.calls);
}

TEST(BrokerDeathTest, TheBrokerMustOutliveItsRequests) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  farview::test::ScratchDir scratch;
  farview::device::MainLoop loop;
  PlatformiOS::Settings settings;
  settings.dataRoot = scratch.path();
  settings.mainLoop = &loop;
  PlatformiOS platform(settings);
  EXPECT_DEATH(
      {
        BrokerDef def(&platform);
        def.serverUrl = "https://broker.example";
        Broker* broker = new Broker(def);
        new Broker::ConnectionRequest(*broker, ConnectionDef(&platform), false, nullptr);
        delete broker;
      },
      "m_requests.size\\(\\) == 0");
}

}  // namespace
}  // namespace Tessera
