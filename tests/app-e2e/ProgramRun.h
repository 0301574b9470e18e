#pragma once
// Runs of the application program `farview` for the end-to-end tests: its tour lines, its log and its
// exit status, and the files a run leaves.
// Threads: the test thread.

#include <filesystem>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/PeerProcess.h"

namespace farview::test {

struct ProgramRun {
  int exitStatus = -1;  // -1 when the program did not exit by itself (a signal ended it)
  std::vector<Json::Value> lines;  // standard output, one JSON value a line
  std::string output;
  std::string errors;  // the program's log lines
};

// Runs `farview` with the arguments until it ends.
ProgramRun runProgram(const std::vector<std::string>& arguments);
// Waits until a started program ends; the bound only keeps a broken build from hanging the test.
ProgramRun finishProgram(ChildProcess& program);

std::string readAll(const std::filesystem::path& file);
// What a run leaves that must hold no secret: the program's lines and log, every event the service
// logged, and every data file under `dataFolder` outside the keychain.
std::vector<std::string> textsLeftBy(const ProgramRun& run, const PeerProcess& service,
                                     const std::filesystem::path& dataFolder);
// The media the build made for the reference service.
std::string mediaFolder();
// The text of a user-defaults file (XML property list) after which the application's rating prompt is
// due at launch for this build's version: used long enough and often enough.
std::string ratingDueDefaults();
// Whether the kernel's routing table has a default route: the device's network check (and so the rating
// prompt) needs one.
bool hasDefaultRoute();

}  // namespace farview::test
