// The whole session start against the Python broker and the Python session server over TLS: the
// listeners' outcomes and codes, connecting again, disconnecting, and the connection's end.
#include <gtest/gtest.h>

#include <functional>

#include "engine/broker/Broker.h"
#include "engine/broker/Connection.h"
#include "engine/session/client.h"
#include "tests/binding/BrokerRig.h"
#include "tests/support/Loopback.h"
#include "tests/support/hooks/HookRecorder.h"

namespace Tessera {
namespace {

using farview::test::BrokerPeer;
using farview::test::CertKind;
using farview::test::HookCall;
using farview::test::HookRecorder;
using farview::test::PeerProcess;
using namespace std::chrono_literals;

const std::string UID36 = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
const std::string TOKEN = "T0ken-for-the-session-7f3a";

// What the listeners were told, in order: "login", "failed <code>" (with " reply" when the broker's
// reply came along) and "disconnected".
struct Events : ConnectionListener {
  std::vector<std::string> seen;
  Json::Value config;
  Json::Value response;
  bool connectedInside = false;
  std::function<void(Connection&)> onLogin;
  std::function<void(Connection&)> onFailure;

  void onConnectionLoginSucceeded(Connection& connection, const Json::Value& c) override {
    seen.push_back("login");
    config = c;
    connectedInside = connection.isConnected();
    if (onLogin) onLogin(connection);
  }
  void onConnectionFailed(Connection& connection, int error, const Json::Value* reply) override {
    seen.push_back("failed " + std::to_string(error) + (reply ? " reply" : ""));
    if (reply) response = *reply;
    if (onFailure) onFailure(connection);
  }
  void onConnectionDisconnected(Connection&) override { seen.push_back("disconnected"); }
};

Json::Value sessionReply(int port, const std::string& token = TOKEN) {
  Json::Value body;
  body["message"] = "127.0.0.1\n" + std::to_string(port) + "\n" + token;
  body["config"]["url"] = "http://example.com/home";
  Json::Value reply;
  reply["json"] = body;
  return reply;
}

Json::Value failedReply(const std::string& detail, double delay = 0) {
  Json::Value reply;
  reply["json"]["status"] = "failed";
  reply["json"]["detail"] = detail;
  if (delay > 0) reply["delay"] = delay;
  return reply;
}

// A session server that switches to TLS with a certificate of that kind, serving n sessions.
std::unique_ptr<PeerProcess> sessionServer(CertKind kind = CertKind::Good, int connections = 1) {
  const farview::test::CertSet& certs = farview::test::testCertificates();
  Json::Value scenario;
  scenario["tls"]["cert"] = certs.leafCert(kind);
  scenario["tls"]["key"] = certs.leafKey(kind);
  scenario["connections"] = connections;
  return PeerProcess::sessionServer(scenario);
}

class ConnectionTest : public farview::test::BrokerFixture {
 protected:
  void SetUp() override {
    BrokerFixture::SetUp();
    addSecret(TOKEN);
    addSecret("pa55-Word");
  }

  ConnectionDef connectionDef() {
    ConnectionDef def(platform.get());
    def.email = "user@example.com";
    def.password = "pa55-Word";
    def.openURL = "http://example.com/";
    def.hostDisplayWidth = 1024;
    def.hostDisplayHeight = 768;
    def.ssl = true;
    def.audioCodec = "AACP";
    def.videoCodec = "AVC1";
    def.caFile = farview::test::testCertificates().caCert;
    return def;
  }

  // A broker answering the session requests with these replies in turn, on a registered device.
  std::unique_ptr<Broker> registeredBroker(const std::vector<Json::Value>& replies) {
    Json::Value scenario;
    for (const Json::Value& reply : replies) scenario["run"].append(reply);
    BrokerPeer& peer = startBroker(scenario);
    auto broker = std::make_unique<Broker>(brokerDef(peer));
    platform->setUid(broker->getDef().serverUrl, UID36);
    m_peer = &peer;
    return broker;
  }

  bool waitForEvents(const Events& events, std::size_t n, std::chrono::milliseconds limit = 20s) {
    return runUntil([&] { return events.seen.size() >= n; }, limit);
  }

  BrokerPeer& peer() { return *m_peer; }

 private:
  BrokerPeer* m_peer = nullptr;
};

TEST_F(ConnectionTest, LoginOverTlsReportsTheConfigurationWhenConnected) {
  const std::unique_ptr<PeerProcess> session = sessionServer();
  std::unique_ptr<Broker> broker = registeredBroker({sessionReply(session->port())});
  // Listeners outlive the connection, which tells them of its end.
  Events events, late;
  auto connection = std::make_unique<Connection>(*broker, connectionDef());
  // A listener added during the login success is not told of it.
  events.onLogin = [&](Connection& c) { c.addListener(late); };
  connection->addListener(events);

  ASSERT_TRUE(connection->connect());
  EXPECT_TRUE(connection->isRequesting());
  ASSERT_TRUE(waitForEvents(events, 1));
  EXPECT_EQ(std::vector<std::string>{"login"}, events.seen);
  EXPECT_TRUE(events.connectedInside);
  EXPECT_EQ("http://example.com/home", events.config["url"].asString());
  EXPECT_TRUE(late.seen.empty());
  EXPECT_TRUE(connection->isConnected());
  EXPECT_FALSE(connection->isRequesting());
  EXPECT_FALSE(client_is_running(connection->getClient()));

  EXPECT_EQ(TOKEN, session->waitForEvent("token")["text"].asString());
  EXPECT_TRUE(session->waitForEvent("tls")["ok"].asBool());
  const Json::Value request = peer().requests("/run").at(0);
  EXPECT_EQ("user%40example.com", farview::test::param(request, "email"));

  // Its end: one disconnection for each listener, and "stop" sent over TLS before the socket closes.
  connection.reset();
  EXPECT_EQ((std::vector<std::string>{"login", "disconnected"}), events.seen);
  EXPECT_EQ(std::vector<std::string>{"disconnected"}, late.seen);
  EXPECT_EQ("stop", session->waitForMessage("c")["text"].asString());
}

TEST_F(ConnectionTest, SessionStartFailuresAreCode3AndTheConnectionStartsAgain) {
  const std::unique_ptr<PeerProcess> silent = PeerProcess::sessionServer([] {
    Json::Value scenario;
    scenario["display"] = Json::Value::null;
    return scenario;
  }());
  const std::unique_ptr<PeerProcess> wrongHost = sessionServer(CertKind::WrongHost);
  const std::unique_ptr<PeerProcess> good = sessionServer();
  const farview::test::RefusingPort refusing;
  std::unique_ptr<Broker> broker = registeredBroker(
      {sessionReply(refusing.port()), sessionReply(silent->port()), sessionReply(wrongHost->port()),
       sessionReply(good->port())});
  Events events;
  Connection connection(*broker, connectionDef());
  connection.addListener(events);

  for (const char* what : {"refused port", "silent server", "wrong-host certificate"}) {
    const std::size_t before = events.seen.size();
    const std::size_t refreshes = HookRecorder::instance().count(HookCall::RefreshView);
    ASSERT_TRUE(connection.connect()) << what;
    ASSERT_TRUE(waitForEvents(events, before + 1)) << what;
    EXPECT_EQ("failed 3", events.seen.back()) << what;
    EXPECT_FALSE(connection.isConnected()) << what;
    // A refused connect never reaches the handshake, which would redraw.
    if (std::string(what) == "refused port") {
      EXPECT_EQ(refreshes, HookRecorder::instance().count(HookCall::RefreshView));
    }
  }
  // None of these starts got as far as a session to clean up.
  EXPECT_EQ(0u, HookRecorder::instance().count(HookCall::ClientStopped));
  EXPECT_FALSE(wrongHost->waitForEvent("tls")["ok"].asBool());

  ASSERT_TRUE(connection.connect());
  // The handshake that failed on the certificate had made a decoder: it went with the clean-up.
  EXPECT_EQ(1u, HookRecorder::instance().count(HookCall::ClientStopped));
  ASSERT_TRUE(waitForEvents(events, 4));
  EXPECT_EQ("login", events.seen.back());
  EXPECT_TRUE(good->waitForEvent("tls")["ok"].asBool());
}

TEST_F(ConnectionTest, ConnectTwiceReportsOnlyTheSecond) {
  // The first reply comes late on purpose, after the second connect has replaced its request.
  std::unique_ptr<Broker> broker = registeredBroker({failedReply("first", 1.0), failedReply("second")});
  Events events;
  Connection connection(*broker, connectionDef());
  connection.addListener(events);
  ASSERT_TRUE(connection.connect());
  ASSERT_TRUE(peer().waitForRequests("/run", 1));
  ASSERT_TRUE(connection.connect());
  ASSERT_TRUE(waitForEvents(events, 1));
  runFor(1500ms);
  EXPECT_EQ(std::vector<std::string>{"failed 3 reply"}, events.seen);
  EXPECT_EQ("second", events.response["detail"].asString());
}

TEST_F(ConnectionTest, ConnectOnAConnectedConnectionDisconnectsFirst) {
  const std::unique_ptr<PeerProcess> session = sessionServer(CertKind::Good, 2);
  std::unique_ptr<Broker> broker = registeredBroker({sessionReply(session->port()), sessionReply(session->port())});
  Events events;
  Connection connection(*broker, connectionDef());
  connection.addListener(events);
  ASSERT_TRUE(connection.connect());
  ASSERT_TRUE(waitForEvents(events, 1));

  ASSERT_TRUE(connection.connect());
  EXPECT_EQ((std::vector<std::string>{"login", "disconnected"}), events.seen);
  EXPECT_FALSE(connection.isConnected());
  // The first session, connected and never started, was cleaned up once before the second start.
  EXPECT_EQ(1u, HookRecorder::instance().count(HookCall::ClientStopped));
  ASSERT_TRUE(waitForEvents(events, 3));
  EXPECT_EQ("login", events.seen.back());
  EXPECT_TRUE(runUntil([&] { return session->events("tls").size() == 2; }));
}

TEST_F(ConnectionTest, QuietWaysOut) {
  std::unique_ptr<Broker> broker = registeredBroker({failedReply("slow", 0.5), failedReply("again")});
  Events events;
  {
    // Without a stored UID nothing is sent and nobody is told.
    BrokerDef def = broker->getDef();
    def.serverUrl = "https://unregistered.example";
    Broker unregistered(def);
    Connection connection(unregistered, connectionDef());
    connection.addListener(events);
    EXPECT_FALSE(connection.connect());
    EXPECT_FALSE(connection.isRequesting());
  }
  Connection connection(*broker, connectionDef());
  connection.addListener(events);
  // Disconnecting an idle connection does nothing; while requesting it drops the request silently.
  connection.disconnect();
  ASSERT_TRUE(connection.connect());
  connection.disconnect();
  EXPECT_FALSE(connection.isRequesting());
  {
    // Destroyed while its request is under way: no callback afterwards.
    Connection doomed(*broker, connectionDef());
    doomed.addListener(events);
    ASSERT_TRUE(doomed.connect());
  }
  runFor(1000ms);
  EXPECT_TRUE(events.seen.empty());
  EXPECT_EQ(2u, platform->requests().size());
}

TEST_F(ConnectionTest, AListenerMayConnectAgainFromAFailure) {
  std::unique_ptr<Broker> broker = registeredBroker({failedReply("first"), failedReply("second")});
  Events events;
  Connection connection(*broker, connectionDef());
  events.onFailure = [&](Connection& c) {
    if (events.seen.size() == 1) {
      EXPECT_TRUE(c.connect());
    }
  };
  connection.addListener(events);
  ASSERT_TRUE(connection.connect());
  ASSERT_TRUE(waitForEvents(events, 2));
  EXPECT_EQ("second", events.response["detail"].asString());
  EXPECT_EQ(2u, peer().requests("/run").size());
}

}  // namespace
}  // namespace Tessera
