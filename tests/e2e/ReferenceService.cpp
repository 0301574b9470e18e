#include "tests/e2e/ReferenceService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <json/json.h>

#include "device/audio/AudioSession.h"
#include "device/gl/RgbaImage.h"
#include "tests/support/Media.h"
#include "tests/support/TestCertificates.h"
#include "tools/session-runner/RunnerPlatform.h"

namespace farview::test {

ReferenceService::ReferenceService(const ServiceOptions& options) {
  setenv("FARVIEW_PRODUCT_KEY", PRODUCT_KEY, 1);
  setenv("FARVIEW_PRODUCT_SECRET", PRODUCT_SECRET, 1);
  const CertSet& certs = testCertificates();
  std::vector<std::string> arguments{"--state", std::filesystem::temp_directory_path().string(), "--certs", certs.dir,
                                     "--media", mediaFolder(), "--keep-alive-every",
                                     std::to_string(options.keepAliveEvery)};
  if (options.seconds >= 0) arguments.insert(arguments.end(), {"--seconds", std::to_string(options.seconds)});
  if (options.dropAfter >= 0) arguments.insert(arguments.end(), {"--drop-after", std::to_string(options.dropAfter)});
  if (options.dropAfterShown > 0) {
    arguments.insert(arguments.end(), {"--drop-after-shown", std::to_string(options.dropAfterShown)});
  }
  if (options.retryFirst > 0) arguments.insert(arguments.end(), {"--retry-first", std::to_string(options.retryFirst)});
  if (options.wrongHostSession) arguments.insert(arguments.end(), {"--session-cert", "wrong-host"});
  if (options.runFailed) arguments.insert(arguments.end(), {"--run-failed", *options.runFailed});
  if (!options.scenario.isNull()) {
    const std::string file = m_files.file("scenario.json");
    std::ofstream(file) << Json::writeString(Json::StreamWriterBuilder(), options.scenario);
    arguments.insert(arguments.end(), {"--scenario", file});
  }
  m_peer = std::make_unique<PeerProcess>("reference_service.py", arguments);
}

std::string ReferenceService::url() const { return "https://localhost:" + std::to_string(m_peer->port()); }

std::string ReferenceService::videoFile() { return m_peer->waitForEvent("listening")["video"].asString(); }

runner::RunnerOptions sessionOptions(const ReferenceService& service, double seconds) {
  runner::RunnerOptions options;
  options.service = service.url();
  options.caFile = testCertificates().caCert;
  options.email = "viewer@example.com";
  options.password = "a password";
  options.seconds = seconds;
  options.productKey = ReferenceService::PRODUCT_KEY;
  options.productSecret = ReferenceService::PRODUCT_SECRET;
  options.resourceFolder = std::string(FARVIEW_SOURCE_DIR) + "/resources";
  return options;
}

runner::RunnerPlatform& sessionPlatform(device::Gles2Mode gles2) {
  static const std::string state = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "farview-e2e-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::getenv("XDG_DATA_HOME"), ignored);
    });
    return folder;
  }();
  (void)state;
  device::AudioSession::shared().setOutputRoute(device::AudioRoute::null());
  return runner::runnerPlatform(testCertificates().caCert, gles2);
}

runner::RunnerSummary runSession(const runner::RunnerOptions& options, std::string& events) {
  std::ostringstream out;
  runner::RunnerSummary summary;
  {
    runner::SessionRunner session(sessionPlatform(), options, out);
    summary = session.run();
  }
  events += out.str();
  return summary;
}

std::vector<std::string> eventNames(const std::vector<Json::Value>& events) {
  std::vector<std::string> names;
  for (const Json::Value& event : events) names.push_back(event["event"].asString());
  return names;
}

double differenceFromClosestPicture(const std::string& png, const std::string& video, int width, int height) {
  constexpr double kFar = 1000;
  device::RgbaImage shown;
  std::string error;
  EXPECT_TRUE(device::loadPng(png, &shown, &error)) << error;
  EXPECT_EQ(shown.width, 2 * width);
  EXPECT_EQ(shown.height, 2 * height);
  if (shown.width != 2 * width || shown.height != 2 * height) return kFar;
  const Bytes frames = readFile(mediaFile("e2e-pattern-" + std::to_string(width) + "x" + std::to_string(height) + ".rgb",
                                          "-i '" + video + "' -f rawvideo -pix_fmt rgb24"));
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  EXPECT_GE(frames.size(), frameBytes);
  double best = kFar;
  for (size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
    const uint8_t* frame = frames.data() + at;
    double total = 0;
    for (int y = 0; y < height; y += 2) {
      for (int x = 0; x < width; x += 2) {
        for (int c = 0; c < 3; ++c) {
          const int sum = shown.at(2 * x, 2 * y)[c] + shown.at(2 * x + 1, 2 * y)[c] + shown.at(2 * x, 2 * y + 1)[c] +
                          shown.at(2 * x + 1, 2 * y + 1)[c];
          total += std::abs(sum / 4.0 - frame[(static_cast<size_t>(y) * width + x) * 3 + c]);
        }
      }
    }
    best = std::min(best, total / (static_cast<double>(width / 2) * (height / 2) * 3));
  }
  return best;
}

}  // namespace farview::test
