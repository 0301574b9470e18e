/*
 * Helpers for the application life-cycle tests: an opener script that records each address it is
 * given, a tour fragment that saves an account and logs in, and a poll that waits for a file's
 * lines.
 */
#include "tests/app-e2e/LifeCycle.h"

#include <sys/stat.h>

#include <fstream>

#include "tests/support/TextChecks.h"
#include "tests/support/Wait.h"

namespace farview::test {

std::filesystem::path AppLifeCycle::recordingOpener() {
  const std::filesystem::path record = m_state.path() / "opened.txt";
  const std::filesystem::path opener = m_state.path() / "opener";
  // Each run of the script appends its first argument as one line, so the record grows by one line
  // for each address opened.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  ::chmod(opener.c_str(), 0700);
  // The path goes to the program through FARVIEW_URL_OPENER for the rest of the test, through the
  // same ScopedEnv mechanism as every setEnv call.
  setEnv("FARVIEW_URL_OPENER", opener.string());
  return record;
}

std::string saveAccountAndLogIn(const std::string& password) {
  // password is spliced into a JSON string without escaping, so it must hold no double quote or
  // backslash.
  return R"({"kind": "tap", "label": "Settings"},
    {"kind": "wait", "until": {"visible": "Save"}, "limit": 5},
    {"kind": "tap", "label": "Account"},
    {"kind": "wait", "until": {"visible": "E-mail"}, "limit": 5},
    {"kind": "tap", "label": "E-mail"},
    {"kind": "type", "text": "demo@example.com"},
    {"kind": "tap", "label": "Password"},
    {"kind": "type", "text": ")" +
         password + R"("},
    {"kind": "tap", "label": "Save"},
    {"kind": "wait", "until": {"hidden": "Save"}, "limit": 5},
    {"kind": "wait", "until": {"visible": "Login"}, "limit": 10},
    {"kind": "tap", "label": "Login"})";
}

std::vector<std::string> linesOnceThere(const std::filesystem::path& file, std::size_t count) {
  std::vector<std::string> lines;
  // Polled: nothing tells the test when a program it did not start has written.
  waitUntil([&] {
    lines = linesOf(readText(file));
    // Polling stops once at least count lines are there. Otherwise waitUntil's limit ends it, and
    // the last read is returned.
    return lines.size() >= count;
  });
  return lines;
}

}  // namespace farview::test
