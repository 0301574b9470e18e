// The exception hook in a program of its own (tests/app/hook/ThrowHookProgram.cpp), run in child
// processes: what an uncaught exception leaves behind, what a caught one or a terminate for another
// cause leaves (nothing), and that catching works as without the hook.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/crash/CrashReport.h"
#include "device/store/DataFolder.h"
#include "tests/support/TextChecks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"

namespace {

using farview::test::ChildProcess;
using namespace std::chrono_literals;

struct Outcome {
  int status = -1;  // the wait status
  std::string output;
  std::string errors;
};

class ThrowHook : public ::testing::Test {
 protected:
  // Runs the program with a scenario, its data folder in the scratch folder.
  Outcome launch(const std::string& scenario) {
    ChildProcess child({"env", "XDG_DATA_HOME=" + m_dir.path().string(), FARVIEW_THROW_HOOK_PROGRAM, scenario,
                        marker()});
    EXPECT_TRUE(child.started());
    EXPECT_TRUE(child.waitUntilOutputEnds(120s)) << scenario;
    Outcome result;
    result.status = child.stop();
    result.output = child.output();
    result.errors = child.errorOutput();
    return result;
  }
  std::filesystem::path reports() const { return m_dir.path() / "farview" / "CrashReports"; }
  std::filesystem::path pending() const { return reports() / "pending.report"; }
  std::string marker() const { return m_dir.file("exit-handlers-ran"); }

  farview::test::ScratchDir m_dir;
};

enum class End { Normal, StatusOne, Abort };

bool endedAs(int status, End end) {
  switch (end) {
    case End::Normal: return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    case End::StatusOne: return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    case End::Abort: return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  }
  return false;
}

std::vector<std::string> namesIn(const std::string& output) {
  std::vector<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("name: ", 0) == 0) names.push_back(line.substr(6));
  }
  return names;
}

bool names(const std::vector<std::string>& all, const std::string& function) {
  for (const std::string& name : all) {
    if (name == function) return true;
  }
  return false;
}

TEST_F(ThrowHook, WhatEachEndLeavesBehind) {
  struct Case {
    const char* scenario;
    End end;
    const char* named;      // the function the pending report names; null: no report is written
    const char* notNamed;   // a function it must not name
    const char* output;     // a line the run prints, if any
  };
  const Case cases[] = {
      {"uncaught-on-worker", End::StatusOne, "throwFromWorker()", nullptr, nullptr},
      {"caught-then-second", End::StatusOne, "secondThrower()", "firstThrower()", nullptr},
      {"other-thread-terminates", End::Abort, nullptr, nullptr, nullptr},
      {"caught-then-exit", End::Normal, nullptr, nullptr, "done"},
      {"catch-by-base", End::Normal, nullptr, nullptr, "caught 67 destroyed 4"},
      {"terminate-other-cause", End::Abort, nullptr, nullptr, nullptr},
      {"rethrown-elsewhere", End::Abort, nullptr, nullptr, nullptr},
      {"no-data", End::StatusOne, nullptr, nullptr, nullptr},
      {"report-fails", End::StatusOne, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    std::filesystem::remove_all(reports());
    std::filesystem::remove(marker());
    const Outcome run = launch(c.scenario);
    EXPECT_TRUE(endedAs(run.status, c.end)) << "wait status " << run.status << "\n" << run.output << run.errors;
    if (c.output) {
      EXPECT_NE(std::string::npos, run.output.find(c.output)) << run.output;
    }
    // Exit handlers run only at a normal end: an uncaught exception ends the process without them.
    EXPECT_EQ(c.end == End::Normal, std::filesystem::exists(marker()));
    EXPECT_FALSE(std::filesystem::exists(reports() / "pending.report.writing"));
    if (!c.named) {
      EXPECT_FALSE(std::filesystem::exists(pending()));
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(pending()));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(pending()).permissions());
    const auto bytes = farview::test::fileBytes(pending());
    ASSERT_TRUE(bytes);
    const auto report = farview::device::parseCrashReport(*bytes);
    ASSERT_TRUE(report) << *bytes;
    EXPECT_GT(report->frames.size(), 3u);

    // The next launch finds the report pending and names its frames.
    const Outcome next = launch("name-report");
    EXPECT_TRUE(endedAs(next.status, End::Normal)) << next.output << next.errors;
    EXPECT_NE(std::string::npos, next.output.find("pending at start: yes")) << next.output;
    const std::vector<std::string> found = namesIn(next.output);
    EXPECT_TRUE(names(found, c.named)) << next.output;
    EXPECT_TRUE(names(found, "__cxa_throw")) << next.output;
    if (c.notNamed) {
      EXPECT_FALSE(names(found, c.notNamed)) << next.output;
    }
  }
}

TEST_F(ThrowHook, AnOldPendingReportIsReplacedWhole) {
  ASSERT_TRUE(farview::device::makePrivateFolder(reports()));
  std::ofstream(pending()) << std::string(256 * 1024, 'x') << "\n";
  const Outcome run = launch("uncaught-on-worker");
  EXPECT_TRUE(endedAs(run.status, End::StatusOne)) << run.status;
  const auto bytes = farview::test::fileBytes(pending());
  ASSERT_TRUE(bytes);
  EXPECT_LT(bytes->size(), 64u * 1024);
  EXPECT_EQ(std::string::npos, bytes->find("xxxx"));
  EXPECT_TRUE(farview::device::parseCrashReport(*bytes)) << *bytes;
}

TEST_F(ThrowHook, NoReportPendingAtAFirstLaunch) {
  const Outcome run = launch("name-report");
  EXPECT_TRUE(endedAs(run.status, End::Normal));
  EXPECT_NE(std::string::npos, run.output.find("pending at start: no")) << run.output;
  EXPECT_TRUE(namesIn(run.output).empty());
}

}  // namespace
