/*
 * Runs the farview programs and their helpers as child processes and checks what they leave
 * behind. runToEnd and runProgram start a ChildProcess and wait through waitForTheEnd;
 * finishProgram also parses the output into JSON lines, and expectPassed reads the last of these
 * as the tour summary. ProgramFixture starts the reference service with its state folder and sets
 * each environment variable through setEnv, which keeps a ScopedEnv until the fixture ends. Tour
 * files are written owner-only under that state folder. expectNoSecret gathers the outputs, the
 * service log and the data files through textsLeftBy and checks that none holds a secret.
 */
#include "tests/app-e2e/ProgramRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <json/reader.h>

#include "tests/support/TestCertificates.h"

namespace farview::test {

namespace {

// Waits until a started program ends: its exit status and both outputs.
ProgramRun waitForTheEnd(ChildProcess& program) {
  ProgramRun result;
  // The tour's every wait has its own limit; this one only keeps a broken build from hanging CTest.
  EXPECT_TRUE(program.waitUntilOutputEnds(std::chrono::seconds(240)));
  // stop returns the raw wait status. A program ended by a signal gets -1 as its exitStatus, which
  // no expected status matches.
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal: " << status;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = program.output();
  result.errors = program.errorOutput();
  return result;
}

}  // namespace

ProgramRun finishProgram(ChildProcess& program) {
  ProgramRun result = waitForTheEnd(program);
  // Output is parsed into JSON lines only here. runToEnd leaves lines empty, so expectPassed works
  // only on results from finishProgram or runProgram.
  result.lines = jsonLines(result.output);
  return result;
}

ProgramRun runToEnd(const std::vector<std::string>& argv) {
  ChildProcess program(argv);
  return waitForTheEnd(program);
}

ProgramRun runProgram(const std::vector<std::string>& arguments) {
  // FARVIEW_PROGRAM comes first, and the arguments follow it unchanged.
  std::vector<std::string> argv{FARVIEW_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess program(argv);
  return finishProgram(program);
}

Rgb pixel(const device::RgbaImage& image, int x, int y) {
  // p points at the pixel's first byte, and only the first three bytes are copied.
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
  // Each channel is compared on its own: (10,20,30) and (12,20,27) are near at tolerance 3 but not
  // at 2, since blue differs by 3.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool stepPassed(ChildProcess& program, int step, std::chrono::seconds limit) {
  // This matches the end of the step's JSON object as the program prints it, with this key order
  // and no spaces. For step 3 it looks for "passed":true,"step":3}, and the closing brace keeps
  // step 3 from matching step 30.
  const std::string line = "\"passed\":true,\"step\":" + std::to_string(step) + "}";
  return program.waitForOutput([&](const std::string& out) { return out.find(line) != std::string::npos; }, limit);
}

std::vector<std::string> textsLeftBy(const ProgramRun& run, const PeerProcess& service,
                                     const std::filesystem::path& dataFolder) {
  std::vector<std::string> texts{run.output, run.errors};
  // Service events are added as styled JSON, so a secret that the service logged is found too.
  for (const Json::Value& event : service.log()) texts.push_back(event.toStyledString());
  if (std::filesystem::exists(dataFolder)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataFolder)) {
      // keychain.plist is skipped, since the keychain is where the account password is kept.
      if (entry.is_regular_file() && entry.path().filename() != "keychain.plist") {
        texts.push_back(readText(entry.path()));
      }
    }
  }
  return texts;
}

void ProgramFixture::startService(std::vector<std::string> arguments) {
  // These are set before the service starts and are inherited by every program started later in
  // the test.
  setEnv("FARVIEW_PRODUCT_KEY", kProductKey);
  setEnv("FARVIEW_PRODUCT_SECRET", kProductSecret);
  setEnv("FARVIEW_ACCOUNT_PASSWORD", kPassword);
  // The canvas, as on a machine without a GPU (the demo tour's test draws both ways).
  setEnv("FARVIEW_GLES2", "off");
  const CertSet& certs = testCertificates();
  // --answer-commands and --account go only to this main service; anotherService starts without
  // them.
  std::vector<std::string> all{"--state", m_state.path().string(), "--certs", certs.dir, "--media", mediaFolder(),
                               "--answer-commands", "--account", kAccount};
  all.insert(all.end(), arguments.begin(), arguments.end());
  m_service = std::make_unique<PeerProcess>("reference_service.py", all);
  setEnv("FARVIEW_SERVICE_ADDRESS", baseAddress());
  setEnv("FARVIEW_CA_FILE", certs.caCert);
  // The program's data and configuration both land under the fixture's state folder, where
  // inADataFile searches.
  setEnv("XDG_DATA_HOME", m_state.file("data"));
  // No configuration file of the person running the tests.
  setEnv("XDG_CONFIG_HOME", m_state.file("config"));
}

std::unique_ptr<PeerProcess> ProgramFixture::anotherService(std::vector<std::string> arguments) {
  // The scratch folder belongs to the fixture, not to the returned process, so it stays until the
  // fixture ends.
  m_otherStates.push_back(std::make_unique<ScratchDir>());
  std::vector<std::string> all{"--state", m_otherStates.back()->path().string(), "--certs", testCertificates().dir,
                               "--media", mediaFolder()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return std::make_unique<PeerProcess>("reference_service.py", all);
}

void ProgramFixture::setEnv(const std::string& name, const std::optional<std::string>& value) {
  // Each call keeps a new ScopedEnv alive until the fixture is destroyed, so a second call for the
  // same name adds another one.
  m_env.push_back(std::make_unique<ScopedEnv>(name, value));
}

void ProgramFixture::withoutLeakCheck() {
  // This sets something only in AddressSanitizer builds; in other builds no variable changes.
  if (const std::optional<std::string> options = asanOptionsForTheWindow()) setEnv("ASAN_OPTIONS", *options);
}

std::string ProgramFixture::writePrivate(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  // Every folder from the file's parent up to, but not including, the state folder is made
  // owner-only, so file must lie under m_state.path().
  for (std::filesystem::path folder = file.parent_path(); folder != m_state.path(); folder = folder.parent_path()) {
    ::chmod(folder.c_str(), 0700);
  }
  std::ofstream(file, std::ios::binary) << text;
  ::chmod(file.c_str(), 0600);
  return file.string();
}

std::string ProgramFixture::tourFile(const std::string& steps, const std::string& name) {
  // The steps are wrapped as {"steps": [ ... ]}, so steps is a comma-separated list of step
  // objects without the brackets.
  return writePrivate(m_state.path() / name, "{\"steps\": [" + steps + "]}");
}

ProgramRun ProgramFixture::playTour(const std::string& steps) { return runProgram({"--tour", tourFile(steps)}); }

bool ProgramFixture::inADataFile(const std::string& text) const {
  // The recursive iterator throws if the data folder does not exist, so this may be called only
  // after a program has created it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_state.path() / "data")) {
    if (entry.is_regular_file() && readText(entry.path()).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string ratingDueDefaults() {
  // This reads the source tree's Info.plist, not an installed one.
  const std::string info = readText(std::string(FARVIEW_SOURCE_DIR) + "/resources/Info.plist");
  const std::size_t key = info.find("<key>CFBundleVersion</key>");
  EXPECT_NE(key, std::string::npos);
  // Adding 8 skips the length of "<string>", so for <string>1.0</string> the version read is 1.0.
  const std::size_t open = info.find("<string>", key) + 8;
  const std::string version = info.substr(open, info.find("</string>", open) - open);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>kPlauditCurrentVersion</key><string>" +
         version +
         "</string>"
         "<key>kPlauditFirstUseDate</key><real>1000000000</real>"
         "<key>kPlauditUseCount</key><integer>50</integer>"
         "<key>kPlauditUsageTime</key><integer>1000</integer>"
         "</dict></plist>\n";
}

std::optional<std::string> asanOptionsForTheWindow() {
#if defined(__SANITIZE_ADDRESS__)
  const char* options = std::getenv("ASAN_OPTIONS");
  // A non-empty ASAN_OPTIONS keeps its settings, with detect_leaks=0 appended after a colon;
  // otherwise detect_leaks=0 is used alone.
  return options && *options ? std::string(options) + ":detect_leaks=0" : std::string("detect_leaks=0");
#else
  return std::nullopt;
#endif
}

bool hasDefaultRoute() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // the header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interface, destination;
    // The second column is the destination in hex. An all-zero destination on any interface counts
    // as the default route.
    if (fields >> interface >> destination && destination == "00000000") return true;
  }
  return false;
}

std::vector<Json::Value> ProgramFixture::requests(const std::string& path) const {
  std::vector<Json::Value> result;
  for (const Json::Value& request : events("request")) {
    // Requests are filtered by exact path equality, so a path with a query or an extra segment
    // does not match.
    if (request["path"].asString() == path) result.push_back(request);
  }
  return result;
}

void ProgramFixture::expectNoSecret(const ProgramRun& run, std::vector<std::string> secrets) const {
  // The product secret and the account password are always added to the caller's list.
  secrets.insert(secrets.end(), {kProductSecret, kPassword});
  // m_service must already have been started through startService, because it is dereferenced
  // here.
  const std::vector<std::string> texts = textsLeftBy(run, *m_service, dataRoot());
  for (const std::string& secret : secrets) {
    for (const std::string& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

void ProgramFixture::expectPassed(const ProgramRun& run) {
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  // The ASSERT stops here, because reading the summary below would touch an empty vector.
  ASSERT_FALSE(run.lines.empty()) << run.errors;
  const Json::Value& summary = run.lines.back();
  EXPECT_TRUE(summary["failure"].isNull()) << summary["failure"].asString() << "\n" << run.errors;
  // Every step must have passed, so steps_passed must equal steps.
  EXPECT_EQ(summary["steps_passed"].asInt(), summary["steps"].asInt());
}

}  // namespace farview::test
