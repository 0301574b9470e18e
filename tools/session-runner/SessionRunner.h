#pragma once
// One headless browsing session, driven as the application drives one: the device registers with
// the broker, a session is requested and started, the connection is attached to the view controller
// inside the login success, the session runs for the time asked while the view draws every picture
// on the device's OpenGL ES 2 context and the audio output plays the sound, then the runner stops it
// itself and tears everything down. Each event is written as one JSON object a line; the run ends
// with a summary line.
// Threads: made, run and destroyed on the main thread (the thread that runs the main loop). The
// session's hooks reach it only through RunnerController, which posts to the main loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <json/value.h>

#include "engine/broker/BrokerListener.h"
#include "engine/broker/ConnectionListener.h"
#include "tools/session-runner/RunnerController.h"

namespace Tessera {
class Broker;
class Connection;
class PageInfo;
}  // namespace Tessera

namespace farview::device {
class Timer;
}

namespace farview::runner {

class RunnerPlatform;
class RunnerView;

struct RunnerOptions {
  std::string service;        // the service's base URL (https://host[:port])
  std::string caFile;         // an extra CA (PEM) trusted by the HTTPS requests and the session's TLS
  std::string email;
  std::string password;
  double seconds = 10;        // how long the session runs after its login
  std::string snapshot;       // PNG of the last shown picture; empty: none
  std::string videoCodec = "AVC1";
  std::string audioCodec = "AACP";
  std::string productKey;     // configuration, never in the source
  std::string productSecret;
  std::string resourceFolder; // shaders and loupe images
  float viewWidth = 320;      // the view, in points
  float viewHeight = 240;
};

struct RunnerSummary {
  bool registered = false;
  bool loggedIn = false;
  uint64_t framesDecoded = 0;
  uint64_t framesDisplayed = 0;
  uint64_t audioPackets = 0;
  uint64_t serverMessages = 0;
  uint64_t keepalivesAnswered = 0;
  std::optional<int> failure;  // the failure code; none after a clean session
  bool snapshotWritten = false;

  // A session that logged in and ran without failure.
  bool clean() const { return loggedIn && !failure; }
  Json::Value toJson() const;
};

class SessionRunner : private Tessera::BrokerListener, private Tessera::ConnectionListener, private SessionEvents {
 public:
  // The extra time a run may take beyond `seconds` for registration, login and the stop.
  static constexpr double SETUP_SECONDS = 30;

  SessionRunner(RunnerPlatform& platform, RunnerOptions options, std::ostream& events);
  ~SessionRunner();
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  // Runs the whole session on the main loop and tears it down; writes the summary line last. Once.
  RunnerSummary run();

 private:
  // BrokerListener
  void onBrokerRegisterDeviceSucceeded(Tessera::Broker& broker, const std::string& uid) override;
  void onBrokerRegisterDeviceFailed(Tessera::Broker& broker) override;
  // ConnectionListener
  void onConnectionLoginSucceeded(Tessera::Connection& connection, const Json::Value& config) override;
  void onConnectionFailed(Tessera::Connection& connection, int error, const Json::Value* response) override;
  void onConnectionDisconnected(Tessera::Connection& connection) override;
  // SessionEvents
  void onServerMessage(const std::vector<uint8_t>& bytes) override;
  void onSocketFailed() override;
  void onSessionClientStopped() override;
  void onLog(const std::string& line) override;

  bool setUp();
  // The runner's own stop of a healthy session: "stop" to the server, hooks cut, connection detached.
  void stopSession();
  void fail(int code);
  void tearDown();
  void emit(const Json::Value& event);
  void emitEvent(const std::string& name);

  RunnerPlatform& m_platform;
  const RunnerOptions m_options;
  std::ostream& m_out;
  RunnerSummary m_summary;
  bool m_done = false;
  bool m_stopping = false;
  bool m_stoppedReported = false;
  uint64_t m_audioPacketsBefore = 0;
  std::shared_ptr<device::Timer> m_deadline;
  // Declaration order is the reverse of teardown order, which tearDown() also spells out.
  std::unique_ptr<RunnerView> m_view;
  std::unique_ptr<Tessera::PageInfo> m_page;
  std::unique_ptr<RunnerController> m_controller;
  std::unique_ptr<Tessera::Broker> m_broker;
  std::unique_ptr<Tessera::Connection> m_connection;
};

}  // namespace farview::runner
