// TesseraConnection against the Python broker and the Python session server over TLS: login with the
// converted configuration, the failure codes the delegate sees, the codec checks, the class-wide
// region, the connection's end, and a connection that keeps its broker.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "tests/binding/ClientApiRig.h"
#include "tests/support/Loopback.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"

namespace {

using farview::test::BrokerPeer;
using farview::test::param;
using farview::test::PeerProcess;
using namespace std::chrono_literals;

// Stored as the device's uid for the broker's server URL, which makes the device count as
// registered; the last test clears it and connect() then fails.
const std::string UID36 = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
// The third line of each session reply's message, after host and port; it is registered as a
// secret in SetUp.
const std::string TOKEN = "T0ken-for-the-api-session-51c2";
const std::string PASSWORD = "pa55-Word-api";

// Records each delegate call as one line, in order of arrival, and keeps the last configuration
// and failure response, so tests can compare whole sequences.
struct Outcomes : TesseraConnectionDelegate {
  std::vector<std::string> seen;
  Json::Value config;
  Json::Value response;
  bool connectedInside = false;
  bool allOnMainThread = true;

  void note(const std::string& text) {
    seen.push_back(text);
    // Once any call arrives off the main thread this stays false for the rest of the test.
    allOnMainThread = allOnMainThread && Tessera::isMainThread();
  }
  void tesseraConnectionLoginDidSucceed(TesseraConnection& connection, const Json::Value& c) override {
    config = c;
    // Read during the login call, so the test can check that the connection already reports itself
    // connected when the delegate hears of the login.
    connectedInside = connection.connected();
    note("login");
  }
  void tesseraConnectionDidFail(TesseraConnection&, int error, const Json::Value& r) override {
    response = r;
    note("failed " + std::to_string(error));
  }
  void tesseraConnectionDidDisconnect(TesseraConnection&) override { note("disconnected"); }
};

Json::Value sessionReply(int port, const Json::Value& config = Json::Value(Json::objectValue)) {
  Json::Value reply;
  reply["json"]["message"] = "127.0.0.1\n" + std::to_string(port) + "\n" + TOKEN;
  reply["json"]["config"] = config;
  return reply;
}

// A TLS peer presenting the good leaf certificate and key, accepting the given number of
// connections.
std::unique_ptr<PeerProcess> tlsSessionServer(int connections = 1) {
  const farview::test::CertSet& certs = farview::test::testCertificates();
  Json::Value scenario;
  scenario["tls"]["cert"] = certs.leafCert(farview::test::CertKind::Good);
  scenario["tls"]["key"] = certs.leafKey(farview::test::CertKind::Good);
  scenario["connections"] = connections;
  return PeerProcess::sessionServer(scenario);
}

class TesseraConnectionTest : public farview::test::ClientApiFixture {
 protected:
  void SetUp() override {
    ClientApiFixture::SetUp();
    // A skipped base setup leaves nothing to register, so the secrets are added only for a test
    // that runs.
    if (IsSkipped()) return;
    addSecret(TOKEN);
    addSecret(PASSWORD);
  }
  void TearDown() override {
    // The region is class-wide and reaches the next connection made, so it is cleared to keep one
    // test's region from reaching another test's first connection.
    TesseraConnection::setRegion("");
    ClientApiFixture::TearDown();
  }

  // A broker for a peer answering the session requests with these replies in turn, on a registered
  // device.
  std::shared_ptr<TesseraBroker> registeredBroker(const std::vector<Json::Value>& replies) {
    // An object from the start, so a call with no replies still gives an object scenario rather
    // than a null one.
    Json::Value scenario(Json::objectValue);
    for (const Json::Value& reply : replies) scenario["run"].append(reply);
    m_peer = &startBroker(scenario);
    TesseraBrokerDef def;
    def.productKey = BrokerPeer::PRODUCT_KEY;
    def.productSecret = BrokerPeer::PRODUCT_SECRET;
    def.serverURL = m_peer->baseUrl();
    std::shared_ptr<TesseraBroker> broker = TesseraBroker::brokerWithDef(&def);
    // Keyed by the broker's own server URL from its definition, the same key the last test clears
    // to make connect() fail.
    platformObject().setUid(broker->cppBroker().getDef().serverUrl, UID36);
    return broker;
  }

  TesseraConnectionDef connectionDef() {
    TesseraConnectionDef def;
    def.email = "user@example.com";
    def.password = PASSWORD;
    def.openURLString = "http://example.com/";
    def.hostDisplayWidth = 1024;
    def.hostDisplayHeight = 768;
    def.ssl = true;
    def.delegate = outcomes;
    return def;
  }

  // True once at least n delegate calls are recorded; false if the main loop wait gives up first.
  bool waitForOutcomes(std::size_t n) { return runMainLoopUntil([&] { return outcomes->seen.size() >= n; }); }

  BrokerPeer& peer() { return *m_peer; }

  std::shared_ptr<Outcomes> outcomes = std::make_shared<Outcomes>();

 private:
  BrokerPeer* m_peer = nullptr;
};

TEST_F(TesseraConnectionTest, LogsInWithTheConvertedConfigurationAndEndsWithOneDisconnection) {
  Json::Value config;
  config["a"] = 1;
  config["b"] = 2.5;
  config["c"] = true;
  config["d"] = Json::Value();
  config["e"].append(1);
  config["e"].append(Json::Value());
  config["e"].append("x");
  config["f"] = Json::Value(Json::objectValue);
  config["g"] = -3;
  config["h"] = 100000.0;
  // 2^40 = 1099511627776 is beyond 32-bit range, so this checks that 64-bit integers convert to
  // text exactly, as does its negative below.
  config["big"] = Json::Int64(1) << 40;
  config["negative"] = -(Json::Int64(1) << 40);
  config["real"] = 1234567.5;
  config["nested"]["list"].append(Json::Value(Json::objectValue));
  // Every scalar becomes its text, null members ("d" and the null inside "e") are dropped,
  // 100000.0 is written "100000" while 1234567.5 keeps its fraction, and empty objects stay.
  Json::Value expected;
  expected["a"] = "1";
  expected["b"] = "2.5";
  expected["c"] = "true";
  expected["e"].append("1");
  expected["e"].append("x");
  expected["f"] = Json::Value(Json::objectValue);
  expected["g"] = "-3";
  expected["h"] = "100000";
  expected["big"] = "1099511627776";
  expected["negative"] = "-1099511627776";
  expected["real"] = "1234567.5";
  expected["nested"]["list"].append(Json::Value(Json::objectValue));

  const std::unique_ptr<PeerProcess> session = tlsSessionServer();
  std::shared_ptr<TesseraBroker> broker = registeredBroker({sessionReply(session->port(), config)});
  const TesseraConnectionDef def = connectionDef();
  std::shared_ptr<TesseraConnection> connection = TesseraConnection::connectionThroughBroker(broker, &def);
  ASSERT_TRUE(connection);
  // The stop URL carries the password, so it is registered as a secret before it can appear in
  // output.
  addSecret(connection->stopURL());
  // A prefix check: rfind from position 0 returns 0 only if the URL starts with the scheme, the
  // email with '@' as %40, the password and the session host.
  EXPECT_EQ(0u, connection->stopURL().rfind("https://user%40example.com:" + PASSWORD + "@127.0.0.1:", 0));
  EXPECT_FALSE(connection->connecting());

  ASSERT_TRUE(connection->connect());
  EXPECT_TRUE(connection->connecting());
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_EQ(std::vector<std::string>{"login"}, outcomes->seen);
  EXPECT_TRUE(outcomes->allOnMainThread);
  EXPECT_TRUE(outcomes->connectedInside);
  EXPECT_EQ(expected, outcomes->config);
  EXPECT_TRUE(connection->connected());
  EXPECT_TRUE(connection->alive());
  EXPECT_EQ(1024, connection->hostDisplayWidth());
  EXPECT_EQ(768, connection->hostDisplayHeight());
  EXPECT_EQ(0u, connection->lastAudioPacketTimestampInMicroseconds());
  // The session server reports whether its TLS handshake succeeded with the good certificate.
  EXPECT_TRUE(session->waitForEvent("tls")["ok"].asBool());
  // With no region set, the broker's run request names "auto".
  EXPECT_EQ("auto", param(peer().requests("/run").at(0), "region"));

  // Its end: the disconnection arrives once, inside the release, and the server hears "stop". (The
  // login's call kept the connection for one more turn.)
  turnMainLoop();
  connection.reset();
  EXPECT_EQ((std::vector<std::string>{"login", "disconnected"}), outcomes->seen);
  EXPECT_EQ("stop", session->waitForMessage("c")["text"].asString());
}

TEST_F(TesseraConnectionTest, FailureCodesReachTheDelegate) {
  // A port that refuses connections; the first reply points the session there.
  const farview::test::RefusingPort refusing;
  Json::Value unauthorized, notFound, failed;
  unauthorized["status"] = 401;
  notFound["status"] = 404;
  failed["json"]["status"] = "failed";
  failed["json"]["detail"] = "authentication";
  failed["json"]["count"] = 7;
  // The broker answers the run requests with these replies in turn, one for each connect() in the
  // loop below.
  std::shared_ptr<TesseraBroker> broker =
      registeredBroker({sessionReply(refusing.port()), unauthorized, notFound, failed});
  const TesseraConnectionDef def = connectionDef();
  std::shared_ptr<TesseraConnection> connection = TesseraConnection::connectionThroughBroker(broker, &def);

  struct Case {
    const char* what;
    int code;
    Json::Value response;
  };
  // The failed body as the delegate gets it: the number 7 becomes the text "7", as in the login
  // configuration.
  Json::Value reply;
  reply["status"] = "failed";
  reply["detail"] = "authentication";
  reply["count"] = "7";
  // A refused session port gives 3 with no response, status 401 gives 1, 404 gives 2, and a JSON
  // "failed" body gives 3 with the converted body.
  for (const Case& c : {Case{"refused port", 3, Json::Value()}, Case{"401", 1, Json::Value()},
                        Case{"404", 2, Json::Value()}, Case{"failed", 3, reply}}) {
    const std::size_t before = outcomes->seen.size();
    // The same connection is connected again after each failure.
    ASSERT_TRUE(connection->connect()) << c.what;
    ASSERT_TRUE(waitForOutcomes(before + 1)) << c.what;
    EXPECT_EQ("failed " + std::to_string(c.code), outcomes->seen.back()) << c.what;
    EXPECT_EQ(c.response, outcomes->response) << c.what;
    EXPECT_FALSE(connection->connected()) << c.what;
  }
  EXPECT_TRUE(outcomes->allOnMainThread);
}

TEST_F(TesseraConnectionTest, TheEngineCodesAndAnswersTheDelegateSees) {
  // No replies are needed: the engine's callbacks are called directly rather than reached through
  // a session.
  std::shared_ptr<TesseraBroker> broker = registeredBroker({});
  const TesseraConnectionDef def = connectionDef();
  std::shared_ptr<TesseraConnection> connection = TesseraConnection::connectionThroughBroker(broker, &def);
  Tessera::ConnectioniOS& engine = connection->cppConnection();
  Json::Value object;
  object["detail"] = "x";
  const Json::Value array(Json::arrayValue), null;
  struct Case {
    int code;
    const Json::Value* response;
    int delivered;
    Json::Value converted;
  };
  Json::Value convertedObject;
  convertedObject["detail"] = "x";
  // Codes 0 to 3 pass through, while 4, 7 and -1 arrive as 0; an object response is converted, a
  // null one becomes an empty object, and an array or no response arrives as null.
  for (const Case& c : {Case{0, nullptr, 0, Json::Value()}, Case{1, nullptr, 1, Json::Value()},
                        Case{2, nullptr, 2, Json::Value()}, Case{3, &object, 3, convertedObject},
                        Case{3, &null, 3, Json::Value(Json::objectValue)}, Case{3, &array, 3, Json::Value()},
                        Case{4, nullptr, 0, Json::Value()}, Case{7, nullptr, 0, Json::Value()},
                        Case{-1, nullptr, 0, Json::Value()}}) {
    engine.onConnectionFailed(engine, c.code, c.response);
    EXPECT_EQ("failed " + std::to_string(c.delivered), outcomes->seen.back()) << c.code;
    EXPECT_EQ(c.converted, outcomes->response) << c.code;
  }
  // A configuration that is no object gives none; a null one an empty object.
  engine.onConnectionLoginSucceeded(engine, "text");
  EXPECT_EQ(Json::Value(), outcomes->config);
  engine.onConnectionLoginSucceeded(engine, Json::Value());
  EXPECT_EQ(Json::Value(Json::objectValue), outcomes->config);
}

TEST_F(TesseraConnectionTest, CodecsAreCheckedAndDefaulted) {
  std::shared_ptr<TesseraBroker> broker = registeredBroker({});
  using Codec = std::optional<std::string>;
  struct Case {
    Codec audio, video;
    std::vector<std::string> lines;  // logged
  };
  // Lowercase "aacp" fails though "AACP" passes, so the check is case-sensitive; an empty name
  // fails too; and with both wrong both lines are logged, so the video codec is checked after the
  // audio one fails.
  for (const Case& c : {Case{"aacp", {}, {"Unsupported audio codec: 'aacp'"}},
                        Case{"CELT", "AVC1", {"Unsupported audio codec: 'CELT'"}},
                        Case{"", {}, {"Unsupported audio codec: ''"}},
                        Case{{}, "avc1", {"Unsupported video codec: 'avc1'"}},
                        Case{"MP3", "H265", {"Unsupported audio codec: 'MP3'", "Unsupported video codec: 'H265'"}}}) {
    TesseraConnectionDef def = connectionDef();
    def.audioCodec = c.audio;
    def.videoCodec = c.video;
    EXPECT_EQ(nullptr, TesseraConnection::connectionThroughBroker(broker, &def)) << c.lines[0];
    // Each expected line must appear followed by a newline in what the test captured on standard
    // error.
    const std::string err = standardError();
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, err.find(line + "\n")) << line;
  }
  // The four accepted pairs: AACP or OPUS with AVC1 or THER.
  for (const char* audio : {"AACP", "OPUS"}) {
    for (const char* video : {"AVC1", "THER"}) {
      TesseraConnectionDef def = connectionDef();
      def.audioCodec = audio;
      def.videoCodec = video;
      EXPECT_NE(nullptr, TesseraConnection::connectionThroughBroker(broker, &def)) << audio << " " << video;
    }
  }
  TesseraConnectionDef def = connectionDef();
  // A null broker or a null definition gives no connection.
  EXPECT_EQ(nullptr, TesseraConnection::connectionThroughBroker(nullptr, &def));
  EXPECT_EQ(nullptr, TesseraConnection::connectionThroughBroker(broker, nullptr));
}

TEST_F(TesseraConnectionTest, WithoutCodecsTheHandshakeNamesTheDefaults) {
  const std::unique_ptr<PeerProcess> session = tlsSessionServer();
  std::shared_ptr<TesseraBroker> broker = registeredBroker({sessionReply(session->port())});
  const TesseraConnectionDef def = connectionDef();
  std::shared_ptr<TesseraConnection> connection = TesseraConnection::connectionThroughBroker(broker, &def);
  ASSERT_TRUE(connection->connect());
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ("login", outcomes->seen[0]);
  Json::Value description;
  // The handshake's description is JSON text, parsed here with the stream operator.
  std::istringstream(session->waitForEvent("handshake")["description"].asString()) >> description;
  // With neither codec set, the handshake names AACP and AVC1.
  EXPECT_EQ("AACP", description["appInfo"]["audio_codec"].asString());
  EXPECT_EQ("AVC1", description["appInfo"]["video_codec"].asString());
}

TEST_F(TesseraConnectionTest, ARegionGoesToTheNextConnectionMadeAndNoLaterOne) {
  std::shared_ptr<TesseraBroker> broker = registeredBroker({});
  TesseraConnectionDef bad = connectionDef();
  bad.audioCodec = "aacp";
  const TesseraConnectionDef good = connectionDef();

  // Set once, the region reaches only the first connection created; the second gets "auto".
  TesseraConnection::setRegion("eu");
  std::vector<std::shared_ptr<TesseraConnection>> connections;
  connections.push_back(TesseraConnection::connectionThroughBroker(broker, &good));
  connections.push_back(TesseraConnection::connectionThroughBroker(broker, &good));
  // Across a creation that fails on its codec.
  TesseraConnection::setRegion("eu");
  EXPECT_EQ(nullptr, TesseraConnection::connectionThroughBroker(broker, &bad));
  connections.push_back(TesseraConnection::connectionThroughBroker(broker, &good));

  // Waiting for each outcome before the next connect() keeps the run requests in the order the
  // connections were created.
  for (std::size_t i = 0; i < connections.size(); ++i) {
    ASSERT_TRUE(connections[i]->connect());
    ASSERT_TRUE(waitForOutcomes(i + 1));
  }
  const std::vector<Json::Value> requests = peer().requests("/run");
  // Three requests for three connections: the failed creation sent none.
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("eu", param(requests[0], "region"));
  EXPECT_EQ("auto", param(requests[1], "region"));
  EXPECT_EQ("eu", param(requests[2], "region"));
}

TEST_F(TesseraConnectionTest, AConnectionKeepsTheBrokerTheApplicationLetGo) {
  const std::unique_ptr<PeerProcess> session = tlsSessionServer();
  std::shared_ptr<TesseraBroker> broker = registeredBroker({sessionReply(session->port())});
  const TesseraConnectionDef def = connectionDef();
  std::shared_ptr<TesseraConnection> connection = TesseraConnection::connectionThroughBroker(broker, &def);
  std::weak_ptr<TesseraBroker> watch = broker;
  broker.reset();
  // The application's reference is gone, yet the broker lives: the connection holds it.
  EXPECT_FALSE(watch.expired());

  ASSERT_TRUE(connection->connect());
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_EQ("login", outcomes->seen[0]);
  // Lets the login call's hold go, so the reset below drops the last reference to the connection
  // and, with it, the broker.
  turnMainLoop();
  connection.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(TesseraConnectionTest, WithoutAStoredUidConnectIsFalse) {
  std::shared_ptr<TesseraBroker> broker = registeredBroker({});
  // An empty uid replaces the stored one, so connect() returns false at once and the delegate
  // hears nothing.
  platformObject().setUid(broker->cppBroker().getDef().serverUrl, "");
  const TesseraConnectionDef def = connectionDef();
  std::shared_ptr<TesseraConnection> connection = TesseraConnection::connectionThroughBroker(broker, &def);
  EXPECT_FALSE(connection->connect());
  EXPECT_FALSE(connection->connecting());
  EXPECT_TRUE(outcomes->seen.empty());
}

}  // namespace
