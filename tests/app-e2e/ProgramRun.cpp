#include "tests/app-e2e/ProgramRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include <json/reader.h>

namespace farview::test {

ProgramRun finishProgram(ChildProcess& program) {
  ProgramRun result;
  // The tour's every wait has its own limit; this one only keeps a broken build from hanging CTest.
  EXPECT_TRUE(program.waitUntilOutputEnds(std::chrono::seconds(240)));
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal: " << status;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = program.output();
  result.errors = program.errorOutput();
  result.lines = jsonLines(result.output);
  return result;
}

ProgramRun runProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{FARVIEW_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess program(argv);
  return finishProgram(program);
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> textsLeftBy(const ProgramRun& run, const PeerProcess& service,
                                     const std::filesystem::path& dataFolder) {
  std::vector<std::string> texts{run.output, run.errors};
  for (const Json::Value& event : service.log()) texts.push_back(event.toStyledString());
  if (std::filesystem::exists(dataFolder)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataFolder)) {
      if (entry.is_regular_file() && entry.path().filename() != "keychain.plist") {
        texts.push_back(readAll(entry.path()));
      }
    }
  }
  return texts;
}

std::string mediaFolder() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "media").string();
}

std::string ratingDueDefaults() {
  const std::string info = readAll(std::string(FARVIEW_SOURCE_DIR) + "/resources/Info.plist");
  const std::size_t key = info.find("<key>CFBundleVersion</key>");
  EXPECT_NE(key, std::string::npos);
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

bool hasDefaultRoute() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // the header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interface, destination;
    if (fields >> interface >> destination && destination == "00000000") return true;
  }
  return false;
}

}  // namespace farview::test
