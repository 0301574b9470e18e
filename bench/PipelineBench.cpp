// The whole pipeline at 1080p and 60 pictures a second on two cores: the reference service streams
// to the session runner (`farview-session`, pinned to the cores given) for a number of seconds, and
// the pictures it decoded and showed per second and its steady resident memory are compared, in
// interleaved rounds, with a bare loop pinned to the same cores: the same H.264 pictures at the same
// pace, each decoded by libavcodec with the same settings, uploaded, drawn by bare ES2 calls on the
// same headless surface and read back into one reused buffer. The runner also loads libraries the bare
// loop does not (TLS for the session, HTTPS for the login, audio, property lists); their resident pages
// are measured in each run and printed beside the plain memory figure, never silently left out.
// Options: --rounds N (default 3), --seconds S a run (default 10), --cores LIST (default "4,5"),
// --size WxH (default 1920x1080), --fps N (default 60), --gles2 on|off|auto (the runner's way of
// drawing; default on, as the bare loop draws). The bare loop is this program run with
// --bare-loop VIDEO.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <GLES2/gl2.h>
#include <json/json.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "bench/BareEs2.h"
#include "bench/BareDecoder.h"
#include "bench/Interleaved.h"
#include "bench/PinnedRun.h"
#include "device/gl/GlContext.h"
#include "tests/support/Media.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"

namespace {

constexpr int kSurfaceWidth = 640;  // the runner's 320 x 240-point view at two pixels a point
constexpr int kSurfaceHeight = 480;

using farview::bench::pinTo;
using farview::bench::residentKb;
using farview::bench::textOption;

// The resident kB of each file the process maps, summed over its mappings.
using FileResidency = std::map<std::string, long>;

FileResidency residentByFile(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  FileResidency files;
  std::string current;
  for (std::string line; std::getline(smaps, line);) {
    const std::string first = line.substr(0, line.find(' '));
    if (first.empty()) continue;
    if (first.back() != ':') {
      // A mapping: address, permissions, offset, device, inode, then the path when it has one.
      std::istringstream fields(line);
      std::string skipped;
      for (int i = 0; i < 5; ++i) fields >> skipped;
      std::getline(fields >> std::ws, current);
      if (current.empty() || current[0] != '/') current.clear();
    } else if (first == "Rss:" && !current.empty()) {
      files[current] += std::stol(line.substr(4));
    }
  }
  return files;
}

struct Run {
  double decodedPerSecond = 0;
  double shownPerSecond = 0;
  double steadyRssMb = 0;
  FileResidency files;  // three quarters into the run
};

// Runs a program pinned to `cores` for about `seconds`, samples its resident memory every 100 ms, and
// returns what it printed on standard output, the median of the samples of the second half of its life,
// and the resident pages of its files three quarters into the run.
std::string runPinned(const std::vector<std::string>& arguments, const std::string& cores, double seconds,
                      Run* run) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    pinTo(cores);
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    farview::bench::execArguments(arguments);
  }
  close(out[1]);
  std::string text;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  });
  std::vector<double> samples;
  int status = 0;
  const auto filesDue = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 0.75);
  bool filesTaken = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const long kb = residentKb(pid);
    if (kb > 0) samples.push_back(kb / 1024.0);
    if (!filesTaken && std::chrono::steady_clock::now() >= filesDue) {
      run->files = residentByFile(pid);
      filesTaken = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  reader.join();
  close(out[0]);
  samples.erase(samples.begin(), samples.begin() + long(samples.size() / 2));
  run->steadyRssMb = farview::bench::median(samples);
  return text;
}

Run runSession(const std::string& runner, const std::string& url, const std::string& cores, double seconds,
               const std::string& gles2) {
  Run run;
  const std::string out =
      runPinned({runner, "--service", url, "--ca", farview::test::testCertificates().caCert, "--email",
                 "viewer@example.com", "--password", "a password", "--seconds", std::to_string(seconds), "--gles2",
                 gles2},
                cores, seconds, &run);
  // The summary is the last line.
  std::stringstream lines(out);
  Json::Value summary;
  for (std::string line; std::getline(lines, line);) {
    Json::Value event;
    if (Json::Reader().parse(line, event) && event["event"] == "summary") summary = event;
  }
  run.decodedPerSecond = summary["frames_decoded"].asDouble() / seconds;
  run.shownPerSecond = summary["frames_displayed"].asDouble() / seconds;
  return run;
}

Run runBare(const std::string& self, const std::string& video, const std::string& cores, double seconds, int fps) {
  Run run;
  const std::string out = runPinned({self, "--bare-loop", video, "--seconds", std::to_string(seconds), "--fps",
                                     std::to_string(fps)},
                                    cores, seconds, &run);
  Json::Value result;
  Json::Reader().parse(out, result);
  run.decodedPerSecond = result["decoded"].asDouble() / seconds;
  run.shownPerSecond = result["shown"].asDouble() / seconds;
  return run;
}

// The resident MB of the files `ours` maps and `bare` does not (libraries the bare loop never loads).
double onlyOursMb(const Run& ours, const Run& bare) {
  long kb = 0;
  for (const auto& [file, resident] : ours.files) {
    if (bare.files.count(file) == 0) kb += resident;
  }
  return kb / 1024.0;
}

// The bare loop: pictures at their due times, decoded, uploaded, drawn and read back; prints
// {"decoded": n, "shown": n}.
int bareLoop(const std::string& video, double seconds, int fps) {
  av_log_set_level(AV_LOG_QUIET);
  std::vector<farview::test::Bytes> packets = farview::bench::bareH264Pictures(video);
  AVCodecContext* context = farview::bench::openBareH264Decoder();
  if (packets.empty() || context == nullptr) return 1;
  std::string error;
  auto surface = farview::device::GlContext::create(kSurfaceWidth, kSurfaceHeight, &error);
  if (surface == nullptr) return 1;
  farview::bench::BareEs2 bare;
  std::vector<uint8_t> readBack(size_t(kSurfaceWidth) * kSurfaceHeight * 4);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  uint64_t decoded = 0, shown = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (size_t i = 0;; ++i) {
    const auto due = start + std::chrono::duration<double>(double(i) / fps);
    if (due >= end) break;
    std::this_thread::sleep_until(due);
    farview::test::Bytes& bytes = packets[i % packets.size()];
    packet->data = bytes.data();
    packet->size = int(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) continue;
    ++decoded;
    const uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    const float scaleY = float(kSurfaceWidth) / float(frame->width) * float(frame->height) / kSurfaceHeight;
    bare.drawPicture(planes, frame->linesize[0], frame->width, frame->height, scaleY);
    glReadPixels(0, 0, kSurfaceWidth, kSurfaceHeight, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
    ++shown;
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  std::printf("{\"decoded\": %llu, \"shown\": %llu}\n", static_cast<unsigned long long>(decoded),
              static_cast<unsigned long long>(shown));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = farview::bench::option(argc, argv, "seconds", 10);
  const int fps = int(farview::bench::option(argc, argv, "fps", 60));
  const std::string bareVideo = textOption(argc, argv, "bare-loop", "");
  if (!bareVideo.empty()) return bareLoop(bareVideo, seconds, fps);

  const int rounds = int(farview::bench::option(argc, argv, "rounds", 3));
  const std::string cores = textOption(argc, argv, "cores", "4,5");
  const std::string size = textOption(argc, argv, "size", "1920x1080");
  // The runner draws as the bare loop does, with OpenGL ES 2, unless told.
  const std::string gles2 = textOption(argc, argv, "gles2", "on");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string media = (std::filesystem::path(self).parent_path() / "media").string();

  // The stream is made (once) before the service starts, which then finds it.
  const size_t x = size.find('x');
  const std::string video =
      farview::bench::makeStreamMedia(media, std::stoi(size.substr(0, x)), std::stoi(size.substr(x + 1)), fps);
  if (video.empty()) {
    std::fprintf(stderr, "the stream could not be made\n");
    return 1;
  }

  setenv("FARVIEW_PRODUCT_KEY", "bench-product-key", 1);
  setenv("FARVIEW_PRODUCT_SECRET", "bench-product-secret", 1);
  const std::string state = (std::filesystem::temp_directory_path() / ("farview-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(state);
  setenv("XDG_DATA_HOME", state.c_str(), 1);
  const auto& certs = farview::test::testCertificates();
  farview::test::PeerProcess service("reference_service.py",
                                     {"--state", state, "--certs", certs.dir, "--media", media, "--size", size,
                                      "--fps", std::to_string(fps), "--keep-alive-every", "3"});
  const std::string url = "https://localhost:" + std::to_string(service.port());

  std::printf("whole pipeline: %s at %d pictures a second for %.0f s a run, pinned to cores %s\n", size.c_str(), fps,
              seconds, cores.c_str());
  std::vector<double> decoded, shown, rss, rssLessOwnLibraries, ownLibraries, bareDecoded, bareShown, bareRss,
      shownRatio;
  for (int round = 0; round < rounds; ++round) {
    const Run ours = runSession(FARVIEW_SESSION_RUNNER, url, cores, seconds, gles2);
    const Run bare = runBare(self, video, cores, seconds, fps);
    const double own = onlyOursMb(ours, bare);
    std::printf("  round %d: runner decoded %.2f/s shown %.2f/s rss %.1f MB (%.1f MB of libraries the bare loop "
                "does not load); bare decoded %.2f/s shown %.2f/s rss %.1f MB\n",
                round + 1, ours.decodedPerSecond, ours.shownPerSecond, ours.steadyRssMb, own, bare.decodedPerSecond,
                bare.shownPerSecond, bare.steadyRssMb);
    std::fflush(stdout);
    decoded.push_back(ours.decodedPerSecond);
    shown.push_back(ours.shownPerSecond);
    rss.push_back(ours.steadyRssMb);
    ownLibraries.push_back(own);
    rssLessOwnLibraries.push_back(ours.steadyRssMb - own);
    shownRatio.push_back(ours.decodedPerSecond > 0 ? ours.shownPerSecond / ours.decodedPerSecond : 0);
    bareDecoded.push_back(bare.decodedPerSecond);
    bareShown.push_back(bare.shownPerSecond);
    bareRss.push_back(bare.steadyRssMb);
  }
  using farview::bench::median;
  const std::string note = "median of " + std::to_string(rounds) + " interleaved rounds";
  farview::bench::printComparison("pictures decoded per second / bare loop", median(decoded), median(bareDecoded),
                                  "1/s", note);
  farview::bench::printComparison("pictures shown per second / bare loop", median(shown), median(bareShown), "1/s",
                                  note);
  farview::bench::printComparison("steady resident memory / bare loop", median(rss), median(bareRss), "MB", note);
  char libraries[64];
  std::snprintf(libraries, sizeof libraries, "; those libraries %.1f MB", median(ownLibraries));
  farview::bench::printComparison("  less libraries the bare loop does not load", median(rssLessOwnLibraries),
                                  median(bareRss), "MB", note + libraries);
  std::printf("%-52s %.3f  (%s)\n", "pictures shown / decoded by the runner", median(shownRatio), note.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(state, ignored);
  return 0;
}
