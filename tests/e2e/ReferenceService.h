#pragma once
// End-to-end support: the reference service (tests/peers/reference_service.py: the broker over HTTPS
// and a session server streaming real H.264 and AAC over TLS) run as a child process with the test
// certificates, and sessions of the session runner run in this process against it, on the process's
// main loop and platform object.
// Threads: the test thread, which is the main thread of the session runner.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "device/gl/Gles2Choice.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tools/session-runner/RunnerPlatform.h"
#include "tools/session-runner/SessionRunner.h"

namespace farview::test {

struct ServiceOptions {
  double seconds = -1;          // stream this long per session; negative: until the client closes
  double dropAfter = -1;        // reset each session's connection after this long; negative: never
  int dropAfterShown = 0;       // reset it once the client has shown this many pictures; 0: never
  double keepAliveEvery = 0.5;  // seconds between keep-alives
  int retryFirst = 0;           // session requests answered "retry" first
  bool wrongHostSession = false;  // the session server's certificate names another host
  std::optional<std::string> runFailed;  // every session request is answered "failed" with this detail
  Json::Value scenario;  // the service's scenario (reference_service.py --scenario); null: none
};

class ReferenceService {
 public:
  // The product key and secret the service and the sessions share (test values, set in the
  // environment for the service and for runner programs started by the test).
  static constexpr const char* PRODUCT_KEY = "e2e-product-key";
  static constexpr const char* PRODUCT_SECRET = "e2e-product-secret";

  explicit ReferenceService(const ServiceOptions& options = {});

  // The service's base URL.
  std::string url() const;
  // The events the service logged (PeerProcess::log and friends).
  PeerProcess& peer() { return *m_peer; }
  // The H.264 stream the session server sends.
  std::string videoFile();

 private:
  ScratchDir m_files;  // the scenario's file
  std::unique_ptr<PeerProcess> m_peer;
};

// Options of an in-process session against `service` for `seconds` after its login.
runner::RunnerOptions sessionOptions(const ReferenceService& service, double seconds);
// The process's platform object for sessions: its device state in a folder of this test process, its
// sound discarded, trusting the test CA; made by the first call, drawing as `gles2` says there
// (OpenGL ES 2 unless told: the runner's program tests run both paths). Later calls give that one.
runner::RunnerPlatform& sessionPlatform(device::Gles2Mode gles2 = device::Gles2Mode::On);
// Runs one session in this process; its event lines are appended to `events`.
runner::RunnerSummary runSession(const runner::RunnerOptions& options, std::string& events);
// The names ("event") of those of the given names, in order.
std::vector<std::string> eventNames(const std::vector<Json::Value>& events);

// How close a shown picture (a PNG of twice the stream's width x height: the device's two pixels a
// point) is to the closest picture of the stream in `video`: the mean absolute difference over every
// colour channel, every other stream pixel of every other row compared with the mean of the 2 x 2
// pixels it covers. A PNG that cannot be read or has another size fails the test and gives a large value.
double differenceFromClosestPicture(const std::string& png, const std::string& video, int width, int height);

}  // namespace farview::test
