// The whole display cost: CPU seconds per picture shown (user + system, every thread; a picture counts
// as shown when the client reported it displayed, the service's 'f' messages) of the session runner
// (`farview-session`), of the application headless (`farview --tour`) and of the application in its
// window under Xvfb (`farview --window --tour`), for each stream, each against a bare loop pinned to the
// same cores that shows the same stream at the same pace with the least work: libavcodec decodes each
// picture (the decoder's settings: slice threads, two of them, the loop filter skipped), libyuv's
// I420ToARGB converts it and libyuv's ARGBScale copies it once, box-filtered, into a buffer of the view's
// pixel size (the size the program sent the service in its viewport). Rounds interleave program and
// bare loop (ABBA); the medians are printed with their ratio. Beside the cost: the pictures shown per
// picture the stream sent in the measured time, and how old the pictures were when shown (from the
// client's decode start to its report reaching the service: an upper bound of the time from a picture's
// decoding to its drawing). The measured time starts a second after the first picture shown, so the
// start (registration, login, TLS, the window) is not in it. The machine's load is printed before and
// after. Beside each program's cost, its parts by thread (by the thread's name: the program's own name
// is the main thread's, with any unnamed thread; video-decode decodes and converts the pictures,
// session-receive reads and decrypts the session's stream, audio-render decodes and plays the sound),
// in the same CPU ms per picture shown. Run by hand; CI only builds it.
// Options: --rounds N (default 3), --seconds S measured a run (default 8), --cores LIST (default "4,5"),
// --streams LIST (default "640x360@25,1920x1080@60"), --programs LIST (of runner, headless, window;
// default all three), --gles2 auto|on|off (FARVIEW_GLES2 for the programs; default: not set, which is
// auto), --compare BUILD_DIR (the programs of another build, e.g. an older commit, measured as well in
// the same rounds, beside this build's). The bare loop is this program run with --bare-loop VIDEO.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>
#include <libyuv.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "bench/BareDecoder.h"
#include "bench/Interleaved.h"
#include "bench/PinnedRun.h"
#include "tests/support/Media.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/VirtualDisplay.h"

namespace {

using farview::bench::median;
using farview::bench::textOption;

constexpr double kWarmUpSeconds = 1.0;
constexpr const char* kProductKey = "bench-product-key";
constexpr const char* kProductSecret = "bench-product-secret";

double wallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string loadAverage() {
  std::string text;
  std::getline(std::ifstream("/proc/loadavg"), text);
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

struct Stream {
  int width = 0, height = 0, fps = 0;
  std::string name() const {
    return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(fps);
  }
};

Stream parseStream(const std::string& text) {
  Stream stream;
  if (std::sscanf(text.c_str(), "%dx%d@%d", &stream.width, &stream.height, &stream.fps) != 3 || stream.width <= 0 ||
      stream.height <= 0 || stream.fps <= 0) {
    std::fprintf(stderr, "a stream is WxH@FPS, not %s\n", text.c_str());
    std::exit(2);
  }
  return stream;
}

// The service's log of events, read as it grows.
class EventLog {
 public:
  explicit EventLog(std::string path) : m_path(std::move(path)) {}
  // Reads what was added since the last call.
  void poll() {
    std::ifstream in(m_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(m_read));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_read += chunk.size();
    m_partial += chunk;
    for (size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
      Json::Value event;
      if (Json::Reader().parse(m_partial.substr(0, end), event)) m_events.push_back(std::move(event));
      m_partial.erase(0, end + 1);
    }
  }
  const std::vector<Json::Value>& events() const { return m_events; }

 private:
  std::string m_path;
  size_t m_read = 0;
  std::string m_partial;
  std::vector<Json::Value> m_events;
};

bool isMessage(const Json::Value& event, const char* type) {
  return event["event"] == "message" && event["type"] == type;
}

enum class Kind { Runner, Headless, Window };

struct Row {
  std::string label;
  Kind kind;
  std::string program;
};

// CPU seconds (user + system) of each live thread of `pid`, summed by the thread's name.
std::map<std::string, double> cpuByThreadName(pid_t pid) {
  std::map<std::string, double> seconds;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string text, name;
    if (!std::getline(std::ifstream(task.path() / "stat"), text)) continue;
    const double cpu = farview::bench::cpuSecondsOfStat(text, &name);
    if (cpu >= 0) seconds[name] += cpu;
  }
  return seconds;
}

struct Measured {
  bool ok = false;
  std::string problem;
  double cpuPerShownMs = 0;
  std::map<std::string, double> threadMs;  // CPU ms per picture shown, by thread name
  double shownPerSecond = 0;
  std::vector<double> agesMs;
  int viewWidth = 0, viewHeight = 0;
};

struct Context {
  std::string cores;
  double seconds = 8;
  std::string url;
  std::string caFile;
  std::string tour;
  std::string gles2;  // empty: not set
};

// Starts `argv` pinned to the cores with its output in `folder`, the extra environment set.
pid_t startPinned(const std::vector<std::string>& argv, const std::string& cores, const std::string& folder,
                  const std::map<std::string, std::string>& environment) {
  const pid_t pid = fork();
  if (pid == 0) {
    farview::bench::pinTo(cores);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int out = open((folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((folder + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    farview::bench::execArguments(argv);
  }
  return pid;
}

// Ends a program as a person would (SIGINT stops the session, closes the application), then for good.
void stopProgram(pid_t pid) {
  kill(pid, SIGINT);
  for (int i = 0; i < 400; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

Measured measureProgram(const Row& row, const Context& context, EventLog& log) {
  Measured measured;
  char folderTemplate[] = "/tmp/farview-display-cost-XXXXXX";
  const std::string folder = mkdtemp(folderTemplate);
  std::map<std::string, std::string> environment{{"FARVIEW_PRODUCT_KEY", kProductKey},
                                                 {"FARVIEW_PRODUCT_SECRET", kProductSecret},
                                                 {"XDG_DATA_HOME", folder + "/data"}};
  if (!context.gles2.empty()) environment["FARVIEW_GLES2"] = context.gles2;
  std::vector<std::string> argv{row.program};
  if (row.kind == Kind::Runner) {
    // Stopped by the signal long before its time is up.
    argv.insert(argv.end(), {"--service", context.url, "--ca", context.caFile, "--email", "viewer@example.com",
                             "--password", "a password", "--seconds", "3600"});
  } else {
    environment["FARVIEW_SERVICE_ADDRESS"] = context.url;
    environment["FARVIEW_CA_FILE"] = context.caFile;
    if (row.kind == Kind::Window) argv.push_back("--window");
    argv.insert(argv.end(), {"--tour", context.tour});
  }
  log.poll();
  const double launched = wallNow();
  const pid_t pid = startPinned(argv, context.cores, folder, environment);

  // The first picture shown.
  bool shown = false;
  for (int i = 0; i < 1200 && !shown; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    log.poll();
    for (auto it = log.events().rbegin(); it != log.events().rend() && !shown; ++it) {
      if ((*it)["time"].asDouble() < launched) break;
      shown = isMessage(*it, "f");
    }
  }
  if (!shown) {
    stopProgram(pid);
    std::string errors;
    std::getline(std::ifstream(folder + "/err.txt"), errors, '\0');
    measured.problem = "no picture was shown: " + errors.substr(0, 600);
    std::filesystem::remove_all(folder);
    return measured;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
  const double start = wallNow();
  const double cpuStart = farview::bench::cpuSeconds(pid);
  const std::map<std::string, double> threadsStart = cpuByThreadName(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(context.seconds));
  const double end = wallNow();
  const double cpuEnd = farview::bench::cpuSeconds(pid);
  const std::map<std::string, double> threadsEnd = cpuByThreadName(pid);
  stopProgram(pid);
  log.poll();

  uint64_t count = 0;
  for (const Json::Value& event : log.events()) {
    const double time = event["time"].asDouble();
    if (time < launched) continue;
    if (isMessage(event, "v") && time < end) {
      measured.viewWidth = event["view_width"].asInt();
      measured.viewHeight = event["view_height"].asInt();
    }
    if (!isMessage(event, "f") || time < start || time >= end) continue;
    ++count;
    measured.agesMs.push_back((time - event["decode_start"].asDouble() / 1e6) * 1000);
  }
  std::filesystem::remove_all(folder);
  if (count == 0 || cpuStart < 0 || cpuEnd < 0) {
    measured.problem = "the program ended while it was measured";
    return measured;
  }
  measured.ok = true;
  measured.cpuPerShownMs = (cpuEnd - cpuStart) / double(count) * 1000;
  for (const auto& [name, seconds] : threadsEnd) {
    const auto before = threadsStart.find(name);
    measured.threadMs[name] = (seconds - (before == threadsStart.end() ? 0 : before->second)) / double(count) * 1000;
  }
  measured.shownPerSecond = double(count) / (end - start);
  return measured;
}

// The bare loop as a child of this program; CPU ms per picture shown.
double measureBare(const std::string& self, const std::string& video, const Stream& stream, int viewWidth,
                   int viewHeight, const Context& context) {
  char folderTemplate[] = "/tmp/farview-display-bare-XXXXXX";
  const std::string folder = mkdtemp(folderTemplate);
  const pid_t pid = startPinned({self, "--bare-loop", video, "--fps", std::to_string(stream.fps), "--view",
                                 std::to_string(viewWidth) + "x" + std::to_string(viewHeight), "--seconds",
                                 std::to_string(context.seconds)},
                                context.cores, folder, {});
  waitpid(pid, nullptr, 0);
  Json::Value result;
  std::ifstream out(folder + "/out.txt");
  Json::Reader().parse(out, result);
  std::filesystem::remove_all(folder);
  const double shown = result["shown"].asDouble();
  return shown > 0 ? result["cpu"].asDouble() / shown * 1000 : 0;
}

// The bare loop: the pictures at their due times, decoded, converted and copied once scaled into a
// buffer of the view's size; the CPU time of the `seconds` after a warm-up second. Prints
// {"cpu": seconds, "shown": pictures}.
int bareLoop(const std::string& video, int fps, int viewWidth, int viewHeight, double seconds) {
  av_log_set_level(AV_LOG_QUIET);
  std::vector<farview::test::Bytes> packets = farview::bench::bareH264Pictures(video);
  AVCodecContext* decoder = farview::bench::openBareH264Decoder();
  if (packets.empty() || decoder == nullptr) return 1;
  std::vector<uint8_t> picture, view(size_t(viewWidth) * viewHeight * 4);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  uint64_t shown = 0;
  double cpuStart = 0;
  auto cpuNow = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const auto begin = std::chrono::steady_clock::now();
  const auto measuredFrom = begin + std::chrono::duration<double>(kWarmUpSeconds);
  const auto end = measuredFrom + std::chrono::duration<double>(seconds);
  bool measuring = false;
  for (size_t i = 0;; ++i) {
    const auto due = begin + std::chrono::duration<double>(double(i) / fps);
    if (due >= end) break;
    std::this_thread::sleep_until(due);
    if (!measuring && due >= measuredFrom) {
      measuring = true;
      cpuStart = cpuNow();
    }
    farview::test::Bytes& bytes = packets[i % packets.size()];
    packet->data = bytes.data();
    packet->size = int(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(decoder, packet) < 0 || avcodec_receive_frame(decoder, frame) < 0) continue;
    picture.resize(size_t(frame->width) * frame->height * 4);
    libyuv::I420ToARGB(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                       frame->linesize[2], picture.data(), frame->width * 4, frame->width, frame->height);
    // The picture keeps its shape inside the view, as the page geometry places it.
    const int height = std::min(viewHeight, int(double(frame->height) * viewWidth / frame->width));
    libyuv::ARGBScale(picture.data(), frame->width * 4, frame->width, frame->height, view.data(), viewWidth * 4,
                      viewWidth, height, libyuv::kFilterBox);
    if (measuring) ++shown;
    av_frame_unref(frame);
  }
  const double cpu = cpuNow() - cpuStart;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  std::printf("{\"cpu\": %.6f, \"shown\": %llu}\n", cpu, static_cast<unsigned long long>(shown));
  return 0;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = farview::bench::option(argc, argv, "seconds", 8);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string bareVideo = textOption(argc, argv, "bare-loop", "");
  if (!bareVideo.empty()) {
    int viewWidth = 0, viewHeight = 0;
    std::sscanf(textOption(argc, argv, "view", "640x480").c_str(), "%dx%d", &viewWidth, &viewHeight);
    return bareLoop(bareVideo, int(farview::bench::option(argc, argv, "fps", 25)), viewWidth, viewHeight, seconds);
  }

  const int rounds = int(farview::bench::option(argc, argv, "rounds", 3));
  Context context;
  context.cores = textOption(argc, argv, "cores", "4,5");
  context.seconds = seconds;
  context.gles2 = textOption(argc, argv, "gles2", "");
  context.caFile = farview::test::testCertificates().caCert;
  // Every stream is read before the first is measured: a mistyped one fails at once.
  std::vector<Stream> streams;
  for (const std::string& text : split(textOption(argc, argv, "streams", "640x360@25,1920x1080@60"), ',')) {
    streams.push_back(parseStream(text));
  }
  const std::vector<std::string> programs = split(textOption(argc, argv, "programs", "runner,headless,window"), ',');
  const std::string compare = textOption(argc, argv, "compare", "");

  std::vector<Row> rows;
  auto addRows = [&](const std::string& runner, const std::string& program, const std::string& suffix) {
    for (const std::string& name : programs) {
      if (name == "runner") rows.push_back({"farview-session" + suffix, Kind::Runner, runner});
      if (name == "headless") rows.push_back({"farview headless" + suffix, Kind::Headless, program});
      if (name == "window") rows.push_back({"farview --window (Xvfb)" + suffix, Kind::Window, program});
    }
  };
  addRows(FARVIEW_SESSION_RUNNER, FARVIEW_PROGRAM, "");
  if (!compare.empty()) {
    addRows(compare + "/tools/session-runner/farview-session", compare + "/farview", " [" + compare + "]");
  }

  const std::string state = (std::filesystem::temp_directory_path() / ("farview-display-cost-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(state);
  context.tour = state + "/tour.json";
  // The picture, then as long as the session runs (the benchmark ends the program).
  std::ofstream(context.tour) << "{\"steps\": [{\"kind\": \"wait\", \"until\": {\"condition\": \"picture\"}, "
                                 "\"limit\": 60}, {\"kind\": \"wait\", \"until\": {\"condition\": \"disconnected\"}, "
                                 "\"limit\": 600}]}\n";
  setenv("FARVIEW_PRODUCT_KEY", kProductKey, 1);
  setenv("FARVIEW_PRODUCT_SECRET", kProductSecret, 1);
  std::unique_ptr<farview::test::VirtualDisplay> display;
  if (std::find(programs.begin(), programs.end(), "window") != programs.end()) {
    display = std::make_unique<farview::test::VirtualDisplay>(1280, 1024);
    if (!display->started()) {
      std::fprintf(stderr, "no virtual display: %s\n", display->errors().c_str());
      return 1;
    }
  }

  std::printf("whole display cost: CPU per picture shown, %d rounds of %.0f s a program, pinned to cores %s%s\n",
              rounds, seconds, context.cores.c_str(),
              context.gles2.empty() ? "" : (", FARVIEW_GLES2=" + context.gles2).c_str());
  std::printf("load average at the start: %s\n", loadAverage().c_str());
  std::fflush(stdout);
  // Kept beside this program: made once, the streams serve every later run.
  const std::string media = (std::filesystem::path(self).parent_path() / "media").string();
  for (const Stream& stream : streams) {
    const std::string video = farview::bench::makeStreamMedia(media, stream.width, stream.height, stream.fps);
    if (video.empty()) {
      std::fprintf(stderr, "the stream %s could not be made\n", stream.name().c_str());
      return 1;
    }
    farview::test::PeerProcess service(
        "reference_service.py", {"--state", state, "--certs", farview::test::testCertificates().dir, "--media", media,
                                 "--size", std::to_string(stream.width) + "x" + std::to_string(stream.height),
                                 "--fps", std::to_string(stream.fps), "--keep-alive-every", "3"});
    context.url = "https://localhost:" + std::to_string(service.port());
    EventLog log(service.path("events.jsonl"));

    struct Figures {
      std::vector<double> ours, bare, shown, ages;
      std::map<std::string, std::vector<double>> threads;
      std::string problem;
    };
    std::vector<Figures> figures(rows.size());
    std::vector<std::pair<int, int>> viewSizes(rows.size());  // each row's view, in pixels, once measured
    for (int round = 0; round < rounds; ++round) {
      for (size_t r = 0; r < rows.size(); ++r) {
        // ABBA: the bare loop first in every other round (once the view's size is known).
        double bare = 0;
        const bool bareFirst = round % 2 == 1 && !figures[r].ours.empty();
        if (bareFirst) bare = measureBare(self, video, stream, viewSizes[r].first, viewSizes[r].second, context);
        const Measured ours = measureProgram(rows[r], context, log);
        if (!ours.ok) {
          figures[r].problem = ours.problem;
          std::printf("  round %d %-40s failed: %s\n", round + 1, rows[r].label.c_str(), ours.problem.c_str());
          continue;
        }
        viewSizes[r] = {ours.viewWidth, ours.viewHeight};
        if (!bareFirst) bare = measureBare(self, video, stream, ours.viewWidth, ours.viewHeight, context);
        figures[r].ours.push_back(ours.cpuPerShownMs);
        figures[r].bare.push_back(bare);
        figures[r].shown.push_back(ours.shownPerSecond / stream.fps);
        figures[r].ages.insert(figures[r].ages.end(), ours.agesMs.begin(), ours.agesMs.end());
        for (const auto& [name, ms] : ours.threadMs) figures[r].threads[name].push_back(ms);
        std::printf("  round %d %-40s %7.3f ms a picture, bare %7.3f ms, shown/sent %.3f, view %dx%d\n", round + 1,
                    rows[r].label.c_str(), ours.cpuPerShownMs, bare, ours.shownPerSecond / stream.fps, ours.viewWidth,
                    ours.viewHeight);
        std::fflush(stdout);
      }
    }
    std::printf("%s: CPU per picture shown, median of %d interleaved rounds\n", stream.name().c_str(), rounds);
    std::printf("  %-40s %10s %10s %7s %10s  %s\n", "program", "ours ms", "bare ms", "ratio", "shown/sent",
                "decode start to shown, ms: median / 99th percentile / most");
    for (size_t r = 0; r < rows.size(); ++r) {
      const Figures& f = figures[r];
      if (f.ours.empty()) {
        std::printf("  %-40s failed: %s\n", rows[r].label.c_str(), f.problem.c_str());
        continue;
      }
      const double ours = median(f.ours), bare = median(f.bare);
      std::printf("  %-40s %10.3f %10.3f %7.3f %10.3f  %.1f / %.1f / %.1f\n", rows[r].label.c_str(), ours, bare,
                  bare > 0 ? ours / bare : 0, median(f.shown), percentile(f.ages, 0.5), percentile(f.ages, 0.99),
                  f.ages.empty() ? 0 : *std::max_element(f.ages.begin(), f.ages.end()));
      std::string parts;
      for (const auto& [name, values] : f.threads) {
        // A thread seen in only some rounds counts as idle in the others.
        std::vector<double> all = values;
        all.resize(f.ours.size(), 0);
        if (median(all) < 0.0005) continue;
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.3f", parts.empty() ? "" : ", ", name.c_str(), median(all));
        parts += part;
      }
      std::printf("  %-40s by thread, ms: %s\n", "", parts.c_str());
    }
    std::printf("  (one picture interval: %.1f ms)\n", 1000.0 / stream.fps);
    std::fflush(stdout);
  }
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  std::error_code ignored;
  std::filesystem::remove_all(state, ignored);
  return 0;
}
