// Resident memory of the application over page switches, as a person makes them: the reference service
// answers the page commands (--answer-commands); the application (`farview`, headless) plays a tour
// that opens a second page and then switches between the two pages a number of times, each switch the
// page list shown, a row picked (the list hidden, "show N" sent) and the other page's picture awaited
// (a new stream configuration: the other pattern from its key picture). The program's resident memory
// is read after every switch; the curve is printed at checkpoints, and the growth from the 20th switch
// to the last, against its bound of 5 MB. Run by hand; CI only builds it.
// Options: --switches N (default 1000), --gles2 auto|on|off (FARVIEW_GLES2; default: not set, which is
// auto), --program PATH (another build's farview, e.g. an older commit's; default this build's),
// --cores LIST (pinned; default: not pinned).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "bench/Interleaved.h"
#include "bench/PinnedRun.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"

namespace {

constexpr const char* kProductKey = "bench-product-key";
constexpr const char* kProductSecret = "bench-product-secret";
constexpr double kGrowthBoundMb = 5;
constexpr int kFirstSwitches = 20;

Json::Value step(const std::string& kind) {
  Json::Value value;
  value["kind"] = kind;
  return value;
}

Json::Value waitFor(const std::string& what, const std::string& subject, double limit) {
  Json::Value value = step("wait");
  value["until"][what] = subject;
  value["limit"] = limit;
  return value;
}

Json::Value tapLabel(const std::string& label) {
  Json::Value value = step("tap");
  value["label"] = label;
  return value;
}

// The tour, and the numbers (from 1) of the steps that end a switch.
Json::Value switchingTour(int switches, std::set<int>* switchEnds) {
  Json::Value steps(Json::arrayValue);
  steps.append(waitFor("condition", "browsing", 30));
  steps.append(waitFor("condition", "picture", 30));
  // A second page, from the page list's New.
  steps.append(tapLabel("Pages"));
  steps.append(waitFor("visible", "New", 10));
  steps.append(tapLabel("New"));
  steps.append(waitFor("visible", "Page 2", 10));
  for (int i = 0; i < switches; ++i) {
    if (i > 0) {
      steps.append(tapLabel("Pages"));
      steps.append(waitFor("visible", "New", 10));
    }
    if (i % 2 == 0) {
      steps.append(tapLabel("Page 2"));
    } else {
      // The first page's row (its name is the address the service gave it): the list's first row.
      Json::Value tap = step("tap");
      tap["point"].append(200);
      tap["point"].append(116);
      steps.append(tap);
    }
    steps.append(waitFor("hidden", "New", 10));
    steps.append(waitFor("condition", i % 2 == 0 ? "page 2" : "page 1", 20));
    switchEnds->insert(static_cast<int>(steps.size()));
  }
  Json::Value tour;
  tour["steps"] = steps;
  return tour;
}

double residentMb(pid_t pid) { return farview::bench::residentKb(pid) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const int switches = static_cast<int>(farview::bench::option(argc, argv, "switches", 1000));
  const std::string gles2 = farview::bench::textOption(argc, argv, "gles2", "");
  const std::string program = farview::bench::textOption(argc, argv, "program", FARVIEW_PROGRAM);
  const std::string cores = farview::bench::textOption(argc, argv, "cores", "");
  if (switches <= kFirstSwitches) {
    std::fprintf(stderr, "--switches must be above %d\n", kFirstSwitches);
    return 2;
  }

  const std::string state =
      (std::filesystem::temp_directory_path() / ("farview-switch-memory-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(state + "/data");
  std::set<int> switchEnds;
  std::ofstream(state + "/tour.json") << switchingTour(switches, &switchEnds);
  setenv("FARVIEW_PRODUCT_KEY", kProductKey, 1);
  setenv("FARVIEW_PRODUCT_SECRET", kProductSecret, 1);
  const farview::test::CertSet& certs = farview::test::testCertificates();
  const std::string media = (std::filesystem::path(std::filesystem::read_symlink("/proc/self/exe")).parent_path() /
                             "media").string();
  farview::test::PeerProcess service("reference_service.py", {"--state", state, "--certs", certs.dir, "--media",
                                                              media, "--answer-commands"});

  int lines[2];
  if (pipe(lines) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cores.empty()) farview::bench::pinTo(cores);
    setenv("FARVIEW_SERVICE_ADDRESS", ("https://localhost:" + std::to_string(service.port())).c_str(), 1);
    setenv("FARVIEW_CA_FILE", certs.caCert.c_str(), 1);
    setenv("XDG_DATA_HOME", (state + "/data").c_str(), 1);
    if (!gles2.empty()) setenv("FARVIEW_GLES2", gles2.c_str(), 1);
    dup2(lines[1], STDOUT_FILENO);
    const int log = open((state + "/farview.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(log, STDERR_FILENO);
    close(lines[0]);
    close(lines[1]);
    execl(program.c_str(), program.c_str(), "--tour", (state + "/tour.json").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(lines[1]);

  std::printf("resident memory over %d page switches of %s%s\n", switches, program.c_str(),
              gles2.empty() ? "" : (" (FARVIEW_GLES2=" + gles2 + ")").c_str());
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  std::map<int, double> curve;  // switches made -> MB
  int made = 0;
  std::string pending;
  Json::Value summary;
  char buffer[4096];
  for (ssize_t n; (n = read(lines[0], buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      Json::Value line;
      const bool parsed = Json::Reader().parse(pending.substr(0, end), line);
      pending.erase(0, end + 1);
      if (!parsed) continue;
      if (line["event"] == "summary") summary = line;
      if (!line["passed"].asBool() || switchEnds.count(line["step"].asInt()) == 0) continue;
      curve[++made] = residentMb(pid);
      if (made <= 2 || made == 5 || made == 10 || made % 100 == 0 || made == kFirstSwitches || made == 50) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  after %5d switches: %7.1f MB  (%.0f s)\n", made, curve[made], seconds);
        std::fflush(stdout);
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!summary["failure"].isNull() || made < switches) {
    std::printf("the tour did not end well after %d switches: %s (the program's log: %s/farview.log)\n", made,
                summary["failure"].asString().c_str(), state.c_str());
    return 1;
  }
  const double growth = curve[switches] - curve[kFirstSwitches];
  std::printf("growth from switch %d to switch %d: %.1f MB (bound %.0f MB): %s\n", kFirstSwitches, switches, growth,
              kGrowthBoundMb, growth <= kGrowthBoundMb ? "within" : "ABOVE");
  std::error_code ignored;
  std::filesystem::remove_all(state, ignored);
  return 0;
}
