#pragma once
// One headless browsing session, driven through the client API as the application drives one: a
// TesseraBroker registers the device, a TesseraConnection asks for a session and is attached to a
// TesseraViewController (its view a CountingView) inside the login success, the session runs for the
// time asked while the view draws every picture (on the device's OpenGL ES 2 context, or on its canvas
// where the device has no OpenGL ES 2) and the audio output plays the sound, then the runner stops it
// itself and tears everything down. Each event is written as one JSON object a line; the run ends with a
// summary line. Every failure carries a reason
// (also printed on standard error); a server that falls silent is stopped as the application stops it
// (liveness asked once a second); an interrupt stops the session as the disconnect button does and
// still writes the summary.
// Threads: made, run and destroyed on the main thread (the thread that runs the main loop, the
// process-wide platform's). The API's delegate calls reach it there.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <json/value.h>

#include "device/net/HttpsClient.h"

class TesseraBroker;
class TesseraConnection;
class TesseraViewController;

namespace farview::device {
class Timer;
}

namespace farview::runner {

class CountingView;
class RunnerPlatform;

struct RunnerOptions {
  // The engine's own silence limit (seconds), which client_is_server_alive applies.
  static constexpr double ENGINE_SILENCE_LIMIT = 10;

  std::string service;        // the service's base URL (https://host[:port])
  std::string caFile;         // an extra CA (PEM) trusted by the HTTPS requests and the session's TLS
  std::string email;
  std::string password;
  double seconds = 10;        // how long the session runs after its login
  // When not 0, the session also ends (as if its time were up) as soon as this many pictures were
  // decoded: a test that needs pictures waits for them instead of for a time.
  uint64_t stopAfterFrames = 0;
  std::string snapshot;       // PNG of the last shown picture; empty: none
  std::string wavFile;        // the WAV file the audio route writes, checked at the end; empty: none
  // A server silent this long after the first picture was shown ends the session. Below the
  // engine's limit it is measured here (tests); at it, client_is_server_alive decides.
  double silenceLimit = ENGINE_SILENCE_LIMIT;
  // A session that showed no picture this long after its login ends: its stream never started (the
  // application's own first-page bound; tests shorten it).
  static constexpr double FIRST_PICTURE_LIMIT = 20;
  double firstPictureLimit = FIRST_PICTURE_LIMIT;
  // The bound on each whole HTTPS exchange (registration, session request); tests shorten it. The
  // process-wide platform takes it when it is made.
  double exchangeLimit = device::HttpsClient::kDefaultExchangeLimitSeconds;
  std::string videoCodec = "AVC1";
  std::string audioCodec = "AACP";
  std::string productKey;     // configuration, never in the source
  std::string productSecret;
  std::string resourceFolder; // shaders and loupe images
  float viewWidth = 320;      // the view, in points
  float viewHeight = 240;
};

// The runner's own failure code, beside the engine's 0 to 4: the runner ended the session (the server
// fell silent, an output could not be written, no picture could be decoded, the view could not be
// made, the run did not end in time). The reason says which.
constexpr int FAILURE_RUNNER = 5;

struct RunnerSummary {
  bool registered = false;
  bool uidStored = false;  // the UID came from the device's store, not from the broker
  bool loggedIn = false;
  uint64_t framesDecoded = 0;
  uint64_t framesDisplayed = 0;
  uint64_t audioPackets = 0;
  uint64_t serverMessages = 0;
  uint64_t keepalivesAnswered = 0;
  std::optional<int> failure;  // the failure code; none after a clean session
  std::string reason;          // the first failure's words; empty without one
  bool interrupted = false;    // ended by an interrupt (SIGINT, SIGTERM)
  bool snapshotWritten = false;

  // A session that logged in and ran without failure.
  bool clean() const { return loggedIn && !failure; }
  Json::Value toJson() const;
};

class SessionRunner {
 public:
  // The extra time a run may take beyond `seconds` for registration, login and the stop.
  static constexpr double SETUP_SECONDS = 30;
  // A session that ran at least this long without a decoded picture (or, with a WAV file, without
  // sound) failed: a stream starts with a key picture and its sound within its first second.
  static constexpr double JUDGED_SECONDS = 3;

  // `platform` is the process-wide one (runnerPlatform), which the client API uses.
  SessionRunner(RunnerPlatform& platform, RunnerOptions options, std::ostream& events);
  ~SessionRunner();
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  // Runs the whole session on the main loop and tears it down; writes the summary line last. Once.
  RunnerSummary run();
  // Stops the session as the disconnect button does and ends the run; the summary says it was
  // interrupted. Main thread (the loop runs it when a signal arrives); later calls do nothing more.
  void interrupt();

 private:
  // The delegate of the broker, the connection and the view controller (they hold it weakly); it
  // passes each call on to the runner. Defined in SessionRunner.cpp.
  class Delegate;
  friend class Delegate;

  // Broker
  void onRegistered();
  void onRegistrationFailed();
  // Connection
  void onLoggedIn(const Json::Value& config);
  void onConnectionFailed(int error, const Json::Value& response);
  // View controller
  void onServerMessage(const std::vector<uint8_t>& bytes);
  void onSessionStopped();

  bool setUp();
  // The runner's own stop of a healthy session: "stop" to the server, then the connection detached
  // (which cuts its hooks before it stops the session client).
  void stopSession();
  // Whether a connection is attached to the view controller.
  bool attached() const;
  // The first failure is the run's: its event (code and reason) and its line on standard error.
  void fail(int code, const std::string& reason);
  // Once a second while the session runs: a silent server ends it.
  void checkLiveness();
  // The first-picture bound after the login: a stream that never started ends the session.
  void checkFirstPicture();
  // What the session's outputs and pictures say after its end: failures of their own.
  void checkOutputs();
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
  bool m_ranToEnd = false;        // the session ran for the time asked
  bool m_brokerAnswered = false;  // a session request got the broker's answer: the stop address matters
  bool m_tornDown = false;
  uint64_t m_audioPacketsBefore = 0;
  std::shared_ptr<device::Timer> m_deadline;
  std::shared_ptr<device::Timer> m_liveness;
  std::shared_ptr<device::Timer> m_firstPicture;
  std::shared_ptr<device::Timer> m_frameWatch;  // only with stopAfterFrames
  // tearDown() lets them go in its own order.
  std::shared_ptr<Delegate> m_delegate;
  std::shared_ptr<CountingView> m_view;
  std::shared_ptr<TesseraViewController> m_viewController;
  std::shared_ptr<TesseraBroker> m_broker;
  std::shared_ptr<TesseraConnection> m_connection;
};

}  // namespace farview::runner
