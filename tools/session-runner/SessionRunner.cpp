#include "tools/session-runner/SessionRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <json/json.h>

#include "binding/FailureReason.h"
#include "binding/SyncUrlLoader.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraDelegate.h"
#include "binding/TesseraViewController.h"
#include "device/LocalFile.h"
#include "device/net/UrlRequest.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Bundle.h"
#include "engine/broker/ConnectionDef.h"
#include "engine/session/client.h"
#include "tools/session-runner/CountingView.h"
#include "tools/session-runner/RunnerLog.h"
#include "tools/session-runner/RunnerPlatform.h"

namespace farview::runner {
namespace {

// Where the runner's failures point a person.
const Tessera::FailureAdvice kAdvice{"--ca", "--service"};

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Whether path holds a whole WAV file: the header this device writes, its sizes matching the file's.
// Only the header is read; a WAV file's sizes are 32-bit, so a longer file is no whole one.
bool isCompleteWav(const std::string& path) {
  std::uint64_t fileSize = 0;
  const device::LocalFileOptions options{std::size_t{0xFFFFFFFFu} + 8,
                                         true,
                                         [&fileSize](const std::string&, const struct stat& status) {
                                           fileSize = static_cast<std::uint64_t>(status.st_size);
                                           return std::string();
                                         },
                                         44};
  const std::optional<std::string> header = device::readLocalFile(path, options);
  if (!header) return false;
  const std::string& bytes = *header;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
      bytes.compare(36, 4, "data") != 0) {
    return false;
  }
  auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  return u32(40) == fileSize - 44 && u32(4) == fileSize - 8;
}

// Whether two paths name the same folder.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

}  // namespace

class SessionRunner::Delegate final : public TesseraBrokerDelegate,
                                      public TesseraConnectionDelegate,
                                      public TesseraDelegate,
                                      public TesseraLogDelegate {
 public:
  explicit Delegate(SessionRunner& runner) : m_runner(runner) {}

  void tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker&, const std::string&) override { m_runner.onRegistered(); }
  void tesseraBrokerRegisterDeviceDidFail(TesseraBroker&) override { m_runner.onRegistrationFailed(); }
  void tesseraConnectionLoginDidSucceed(TesseraConnection&, const Json::Value& config) override {
    m_runner.onLoggedIn(config);
  }
  void tesseraConnectionDidFail(TesseraConnection&, int error, const Json::Value& response) override {
    m_runner.onConnectionFailed(error, response);
  }
  void tesseraConnectionDidDisconnect(TesseraConnection&) override {}
  void tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>& data) override {
    m_runner.onServerMessage(data);
  }
  void tesseraDidStop(TesseraViewController&) override { m_runner.onSessionStopped(); }
  void tesseraTopPageDidChange(TesseraViewController&, int) override {}
  void tesseraMouseClickedAtX(int, int) override {}
  void broker_log(const std::string& line) override { RunnerLog::shared().engineLine(line); }

 private:
  SessionRunner& m_runner;
};

Json::Value RunnerSummary::toJson() const {
  Json::Value summary(Json::objectValue);
  summary["event"] = "summary";
  summary["frames_decoded"] = Json::UInt64(framesDecoded);
  summary["frames_displayed"] = Json::UInt64(framesDisplayed);
  summary["audio_packets"] = Json::UInt64(audioPackets);
  summary["server_messages"] = Json::UInt64(serverMessages);
  summary["keepalives_answered"] = Json::UInt64(keepalivesAnswered);
  summary["logged_in"] = loggedIn;
  summary["failure"] = failure ? Json::Value(*failure) : Json::Value();
  summary["reason"] = failure ? Json::Value(reason) : Json::Value();
  summary["interrupted"] = interrupted;
  return summary;
}

SessionRunner::SessionRunner(RunnerPlatform& platform, RunnerOptions options, std::ostream& events)
    : m_platform(platform), m_options(std::move(options)), m_out(events) {}

SessionRunner::~SessionRunner() { tearDown(); }

void SessionRunner::emit(const Json::Value& event) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  m_out << Json::writeString(builder, event) << std::endl;
}

void SessionRunner::emitEvent(const std::string& name) {
  Json::Value event(Json::objectValue);
  event["event"] = name;
  emit(event);
}

bool SessionRunner::attached() const {
  return m_viewController != nullptr && m_viewController->tesseraConnection() != nullptr;
}

RunnerSummary SessionRunner::run() {
  m_audioPacketsBefore = m_platform.audioPacketsPlayed();
  if (setUp()) {
    // The store answers at once, inside this call, when it has a UID: registration then sends nothing.
    m_summary.uidStored = m_broker->isDeviceRegistered();
    m_broker->registerDevice();
    const auto limit = std::chrono::duration<double>(m_options.seconds + SETUP_SECONDS);
    // m_done is set by the loop's callbacks alone: the loop sleeps between them.
    if (!m_platform.mainLoop().runAsleepUntil([this] { return m_done; },
                                              std::chrono::duration_cast<device::MainLoop::Clock::duration>(limit))) {
      fail(FAILURE_RUNNER, "the run did not end in time (" + secondsText(m_options.seconds + SETUP_SECONDS) + " s)");
      if (attached() && !m_stopping) stopSession();
    }
  }
  tearDown();
  emit(m_summary.toJson());
  return m_summary;
}

void SessionRunner::interrupt() {
  if (m_summary.interrupted) return;
  m_summary.interrupted = true;
  if (m_tornDown) return;
  RunnerLog::shared().note("interrupted: stopping the session");
  // A session that runs is stopped as the disconnect button stops it; a registration or session
  // request under way is dropped with the connection in the teardown.
  if (attached() && !m_stopping) stopSession();
  m_done = true;
}

bool SessionRunner::setUp() {
  // The view reads its shaders and loupe images from the process's bundle.
  if (!sameFolder(m_options.resourceFolder, m_platform.bundle().folder())) {
    fail(FAILURE_RUNNER, "view: its resources are read from " + printable(m_platform.bundle().folder().string()) +
                             ", not " + printable(m_options.resourceFolder));
    return false;
  }
  std::string error;
  m_view = CountingView::make(m_options.viewWidth, m_options.viewHeight, &error);
  if (m_view == nullptr) {
    fail(FAILURE_RUNNER, "view: it could not be made: " + printable(error));
    return false;
  }
  m_delegate = std::make_shared<Delegate>(*this);
  m_viewController = TesseraViewController::create();
  m_viewController->setTwoFingerTap(1);
  m_viewController->setTwoFingerMove(1);
  m_viewController->setView(m_view);
  m_viewController->setTesseraDelegate(m_delegate);

  TesseraBrokerDef def;
  def.productKey = m_options.productKey;
  def.productSecret = m_options.productSecret;
  def.serverURL = m_options.service;
  def.delegate = m_delegate;
  m_broker = TesseraBroker::brokerWithDef(&def);
  return true;
}

void SessionRunner::onRegistered() {
  // The UID identifies the device: it is not written out.
  m_summary.registered = true;
  Json::Value event(Json::objectValue);
  event["event"] = "registered";
  event["stored"] = m_summary.uidStored;
  emit(event);
  TesseraConnectionDef def;
  def.email = m_options.email;
  def.password = m_options.password;
  def.hostDisplayWidth = m_view->pixelWidth();
  def.hostDisplayHeight = m_view->pixelHeight();
  def.ssl = true;
  // The API offers Opus where the runner's option says CELT (the handshake then asks for no CELT).
  def.audioCodec = m_options.audioCodec == "CELT" ? std::string("OPUS") : m_options.audioCodec;
  def.videoCodec = m_options.videoCodec;
  def.delegate = m_delegate;
  // The session's TLS trusts the CA of the platform's settings (--ca).
  m_connection = TesseraConnection::connectionThroughBroker(m_broker, &def);
  if (m_connection == nullptr) {
    fail(FAILURE_RUNNER, "session request: the connection refused the codecs " + m_options.videoCodec + " and " +
                             m_options.audioCodec);
    return;
  }
  if (!m_connection->connect()) {
    fail(Tessera::FAILURE_CONNECTION, "session request: the device has no UID (registration did not keep it)");
  }
}

void SessionRunner::onRegistrationFailed() {
  fail(Tessera::FAILURE_CONNECTION, Tessera::registrationFailure(m_platform.lastHttpsOutcome(), kAdvice));
}

void SessionRunner::onLoggedIn(const Json::Value& config) {
  m_summary.loggedIn = true;
  m_brokerAnswered = true;
  Json::Value event(Json::objectValue);
  event["event"] = "logged_in";
  event["config"] = config;
  emit(event);
  // Attached inside the login success: the view controller starts the session at once (viewport,
  // clipboard, receive thread).
  m_viewController->setTesseraConnection(m_connection);
  if (config.isObject() && config["url"].isString()) m_viewController->sendCommand("go " + config["url"].asString());
  m_deadline = m_platform.mainLoop().postDelayed(
      std::chrono::duration_cast<device::MainLoop::Clock::duration>(std::chrono::duration<double>(m_options.seconds)),
      [this] {
        if (m_stopping) return;
        m_ranToEnd = true;
        stopSession();
        m_done = true;
      });
  m_firstPicture = m_platform.mainLoop().postDelayed(
      std::chrono::duration_cast<device::MainLoop::Clock::duration>(
          std::chrono::duration<double>(m_options.firstPictureLimit)),
      [this] { checkFirstPicture(); });
  // As the application watches a session: once a second (more often for a shorter limit).
  const double interval = std::min(1.0, m_options.silenceLimit / 2);
  m_liveness = m_platform.mainLoop().addTimer(interval, true, [this] { checkLiveness(); });
  if (m_options.stopAfterFrames > 0) {
    m_frameWatch = m_platform.mainLoop().addTimer(0.02, true, [this] {
      if (m_stopping || m_view->framesDecoded() < m_options.stopAfterFrames) return;
      m_ranToEnd = true;
      stopSession();
      m_done = true;
    });
  }
}

void SessionRunner::onConnectionFailed(int error, const Json::Value& response) {
  // From code 3 on the broker answered: its session is one to end with the stop address.
  if (error >= Tessera::FAILURE_SESSION) m_brokerAnswered = true;
  const std::string reason =
      Tessera::connectionFailure(error, response, m_platform.lastHttpsOutcome(),
                                 client_start_failure(m_connection->cppConnection().getClient()), kAdvice);
  fail(error, reason);
  if (error == Tessera::FAILURE_SOCKET) {
    // As the application answers a failed session: the connection is detached; the detach waits for
    // the session's stop, which arrives next.
    m_stopping = true;
    if (attached()) m_viewController->setTesseraConnection(nullptr);
  }
}

void SessionRunner::checkLiveness() {
  if (m_stopping || m_done) return;
  const ClientHandle client = m_viewController->runningClient();
  if (client == nullptr) return;
  double limit = RunnerOptions::ENGINE_SILENCE_LIMIT;
  bool silent = !client_is_server_alive(client);
  if (!silent && m_options.silenceLimit < RunnerOptions::ENGINE_SILENCE_LIMIT && m_view->framesDisplayed() > 0) {
    limit = m_options.silenceLimit;
    silent = client_seconds_since_last_message(client) >= limit;
  }
  if (!silent) return;
  // As the application does: the session is stopped; the failure says why.
  fail(FAILURE_RUNNER, Tessera::silenceFailure(limit));
  stopSession();
  m_done = true;
}

void SessionRunner::checkFirstPicture() {
  if (m_stopping || m_done || m_view->framesDisplayed() > 0) return;
  // As the application gives up on a session whose first page never came: the session is stopped,
  // and the failure is the stream's.
  fail(FAILURE_RUNNER, Tessera::firstPictureFailure(m_options.firstPictureLimit));
  stopSession();
  m_done = true;
}

void SessionRunner::onServerMessage(const std::vector<uint8_t>& bytes) {
  ++m_summary.serverMessages;
  Json::Value event(Json::objectValue);
  event["event"] = "server_message";
  event["kind"] = std::string(1, static_cast<char>(bytes[0]));
  emit(event);
}

void SessionRunner::onSessionStopped() {
  if (!m_stoppedReported) {
    m_stoppedReported = true;
    emitEvent("stopped");
  }
  m_done = true;
}

void SessionRunner::fail(int code, const std::string& reason) {
  if (m_summary.failure) return;
  m_summary.failure = code;
  m_summary.reason = printable(reason, 300);
  Json::Value event(Json::objectValue);
  event["event"] = "failure";
  event["code"] = code;
  event["reason"] = m_summary.reason;
  emit(event);
  RunnerLog::shared().failure(m_summary.reason);
  // A failed request or session start ends the run; a failed session ends with its stop.
  if (code != Tessera::FAILURE_SOCKET) m_done = true;
}

void SessionRunner::stopSession() {
  m_stopping = true;
  // As the disconnect button does: the server hears "stop" first (sent only while the session runs).
  m_viewController->sendCommand("stop");
  // The detach cuts the hooks first, so that the stop that follows, which fails the session's last
  // read, reports nothing; then it stops the session client.
  m_viewController->setTesseraConnection(nullptr);
}

void SessionRunner::tearDown() {
  if (m_tornDown) return;
  m_tornDown = true;
  for (std::shared_ptr<device::Timer>* timer : {&m_deadline, &m_liveness, &m_frameWatch, &m_firstPicture}) {
    if (*timer == nullptr) continue;
    (*timer)->invalidate();
    timer->reset();
  }
  device::MainLoop& loop = m_platform.mainLoop();
  std::string snapshotError;
  if (m_view != nullptr) {
    m_view->stopRender();
    if (!m_options.snapshot.empty()) m_summary.snapshotWritten = m_view->snapshot(m_options.snapshot, &snapshotError);
    m_summary.framesDisplayed = m_view->framesDisplayed();
  }
  // The view controller lets go of the connection first (stopping a session that still runs).
  if (attached()) {
    if (!m_stopping) {
      stopSession();
    } else {
      m_viewController->setTesseraConnection(nullptr);
    }
  }
  if (m_view != nullptr) m_summary.framesDecoded = m_view->framesDecoded();
  // Calls posted before the hooks were cut are still delivered, and what the detach let go goes.
  loop.poll();
  std::string stopAddress;
  if (m_connection != nullptr) {
    // Only a broker that answered has a session to end; one that could not be reached would not
    // answer this either.
    if (m_brokerAnswered) stopAddress = m_connection->stopURL();
    // The stopped session's receive thread ends on its own once the socket is closed; its count is
    // final then.
    const ClientHandle client = m_connection->cppConnection().getClient();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client_is_running(client) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_summary.keepalivesAnswered = client_keepalives_answered(client);
    // The last reference: the connection and its session client go here, on the main thread, after
    // its receive thread has ended.
    m_connection.reset();
    if (m_summary.loggedIn && !m_stoppedReported) {
      m_stoppedReported = true;
      emitEvent("stopped");
    }
  }
  // The broker outlives every connection made through it.
  m_broker.reset();
  // As the application does when it terminates: the stop address ends the account's session. It
  // carries the password, so it is never written out.
  if (!stopAddress.empty()) {
    device::UrlRequest request;
    request.url = stopAddress;
    request.timeoutSeconds = 5;
    request.wholeTimeoutSeconds = 5;
    std::string error;
    SyncUrlLoader::send(request, nullptr, &error, m_platform.httpsClient());
    if (!error.empty()) RunnerLog::shared().note("the stop address could not be fetched: " + printable(error));
  }
  // The view controller detaches the view and the page; the view goes before the delegate, and
  // whatever was let go for the next turn goes now.
  m_viewController.reset();
  m_view.reset();
  loop.poll();
  m_delegate.reset();
  m_summary.audioPackets = m_platform.audioPacketsPlayed() - m_audioPacketsBefore;
  // A stream that gave no picture is named before the snapshot it left unwritten.
  checkOutputs();
  if (!m_options.snapshot.empty() && !m_summary.snapshotWritten && m_summary.loggedIn) {
    fail(FAILURE_RUNNER, "snapshot: " + printable(m_options.snapshot) + " was not written: " + printable(snapshotError));
  }
}

void SessionRunner::checkOutputs() {
  // Only a session that ran its time is judged by what it gave: an interrupted or failed one may
  // have ended before its first picture, and a very short one too.
  if (!m_ranToEnd || m_summary.failure || m_options.seconds < JUDGED_SECONDS) return;
  if (m_summary.framesDecoded == 0) {
    fail(FAILURE_RUNNER, "video: no picture could be decoded from the stream with the codec asked for (" +
                             m_options.videoCodec + "); does the service send another codec (--video)?");
    return;
  }
  if (!m_options.wavFile.empty()) {
    if (m_summary.audioPackets == 0) {
      fail(FAILURE_RUNNER, "sound: no sound was played, so " + printable(m_options.wavFile) +
                               " was not written; does the service send another codec (--audio)?");
    } else if (!isCompleteWav(m_options.wavFile)) {
      fail(FAILURE_RUNNER, "sound: " + printable(m_options.wavFile) + " was not written completely");
    }
  }
}

}  // namespace farview::runner
