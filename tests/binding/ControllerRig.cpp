/*
 * Builds the controller rig's session: a device platform on a private scratch folder with its own
 * main loop, a Python session peer with a 1024×768 display, and a Python broker whose one run
 * reply points at that peer. The constructor logs a connection in through that broker and throws
 * when it does not succeed. messages() then reads what the peer decoded, ending each batch at a
 * marker command of its own. All of this lives in one State, so the header needs none of these
 * types.
 */
#include "tests/binding/ControllerRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "device/runloop/MainLoop.h"
#include "engine/broker/Broker.h"
#include "engine/broker/ConnectionDef.h"
#include "engine/session/Client.h"
#include "engine/session/client.h"
#include "tests/binding/BrokerRig.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {
namespace {

// Stored as the UID for the broker's URL before connecting, so the connection has a registered
// device to ask for a session with.
const char* const kUid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Waits for the login's outcome.
struct Login : Tessera::ConnectionListener {
  // done ends the constructor's wait; succeeded tells a login from a failure, and a failure
  // throws.
  void onConnectionLoginSucceeded(Tessera::Connection&, const Json::Value&) override { succeeded = done = true; }
  void onConnectionFailed(Tessera::Connection&, int, const Json::Value*) override { done = true; }
  void onConnectionDisconnected(Tessera::Connection&) override {}
  bool done = false;
  bool succeeded = false;
};

}  // namespace

// Members are destroyed in reverse order: the connection first, then the listener, the broker,
// both peers, the device platform, its main loop and the scratch folder last.
struct ControllerRig::State {
  ScratchDir scratch;
  device::MainLoop loop;
  std::unique_ptr<Tessera::PlatformiOS> device;
  std::unique_ptr<PeerProcess> session;
  std::unique_ptr<BrokerPeer> brokerPeer;
  std::unique_ptr<Tessera::Broker> broker;
  Login login;
  std::unique_ptr<Tessera::Connection> connection;
  // seen indexes the peer's "message" events and carries over between calls; markers numbers the
  // marker commands.
  size_t seen = 0;     // peer events already handed out
  int markers = 0;
};

ControllerRig::ControllerRig(Tessera::Platform& platform, const Json::Value& script) : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  Tessera::PlatformiOS::Settings settings;
  settings.caFile = testCertificates().caCert;
  settings.dataRoot = s.scratch.path();
  settings.mainLoop = &s.loop;
  // The main loop and data folder are set before the platform is made from these settings.
  s.device = std::make_unique<Tessera::PlatformiOS>(std::move(settings));

  Json::Value display(Json::arrayValue);
  display.append(1024);
  display.append(768);
  Json::Value scenario;
  scenario["display"] = display;
  // A null script leaves the key out, so the peer plays no scenario after the handshake.
  if (!script.isNull()) scenario["script"] = script;
  s.session = PeerProcess::sessionServer(scenario);
  Json::Value reply;
  // The reply's message holds host, port and token on three lines.
  reply["json"]["message"] = "127.0.0.1\n" + std::to_string(s.session->port()) + "\nrig-token";
  reply["json"]["config"] = Json::Value(Json::objectValue);
  Json::Value brokerScenario;
  brokerScenario["run"].append(reply);
  s.brokerPeer = std::make_unique<BrokerPeer>(brokerScenario);

  Tessera::BrokerDef brokerDef(s.device.get());
  brokerDef.productKey = BrokerPeer::PRODUCT_KEY;
  brokerDef.productSecret = BrokerPeer::PRODUCT_SECRET;
  brokerDef.serverUrl = s.brokerPeer->baseUrl();
  s.broker = std::make_unique<Tessera::Broker>(brokerDef);
  s.device->setUid(s.broker->getDef().serverUrl, kUid);

  // The connection and its client use the test's platform; the device platform serves only the
  // broker.
  Tessera::ConnectionDef def(&platform);
  def.hostDisplayWidth = 1024;
  def.hostDisplayHeight = 768;
  def.audioCodec = "AACP";
  def.videoCodec = "AVC1";
  s.connection = std::make_unique<Tessera::Connection>(*s.broker, def);
  s.connection->addListener(s.login);
  // Short-circuits: a connect() that returns false skips the wait, and a wait that runs out after
  // 20 s or ends in a failure throws.
  if (!s.connection->connect() || !s.loop.runUntil([&] { return s.login.done; }, std::chrono::seconds(20)) ||
      !s.login.succeeded) {
    throw std::runtime_error("the rig's connection did not log in");
  }
  // Removed so later connection events do not reach a listener that has done its job.
  s.connection->removeListener(s.login);
}

ControllerRig::~ControllerRig() = default;

Tessera::Connection& ControllerRig::connection() { return *m_state->connection; }

const PeerProcess& ControllerRig::sessionPeer() const { return *m_state->session; }

std::vector<std::string> ControllerRig::messages() {
  State& s = *m_state;
  // A marker command behind everything sent so far: once the peer has decoded it, it has decoded all
  // before it. A client that is no longer connected sends nothing more.
  ClientHandle client = s.connection->getClient();
  // Numbering makes each marker unique, so a marker from an earlier call cannot end this batch
  // early.
  const std::string marker = "rig-marker-" + std::to_string(++s.markers);
  // Without a connected client no marker is sent and nothing is awaited; the loop then hands out
  // every event not yet seen.
  const bool marked = Client::from(client).connected;
  if (marked) {
    client_command(client, marker.c_str());
    EXPECT_FALSE(s.session->waitFor([&](const Json::Value& e) { return e["event"] == "message" && e["text"] == marker; })
                     .isNull());
  }
  std::vector<std::string> out;
  const std::vector<Json::Value> events = s.session->events("message");
  // Resumes where the last call stopped; the break skips the for's increment, hence the explicit
  // ++ so the marker itself is not seen again.
  for (; s.seen < events.size(); ++s.seen) {
    if (events[s.seen]["text"] == marker) {
      ++s.seen;
      break;
    }
    // Markers of earlier calls (type "c", text starting with "rig-marker-") are skipped rather
    // than handed out.
    if (events[s.seen]["type"] == "c" && events[s.seen]["text"].asString().rfind("rig-marker-", 0) == 0) continue;
    out.push_back(describeClientMessage(events[s.seen]));
  }
  return out;
}

}  // namespace farview::test
