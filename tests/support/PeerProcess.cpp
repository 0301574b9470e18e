/*
 * Starts a peer script under the configured Python with a temporary folder, learns its port from
 * its first line "PORT n", and reads the JSON-lines event log it writes there. The wait helpers
 * reread the whole log on each poll through waitUntil until a finder returns a non-null value. The
 * destructor ends the peer, reaps it and removes the folder.
 */
#include "tests/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Loopback.h"
#include "tests/support/Wait.h"

// Passed to posix_spawn so the peer inherits the test's environment.
extern char** environ;

namespace farview::test {

namespace {

// Reads the first line the child prints, at most until the deadline.
std::string readFirstLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    // Polling in 100 ms steps lets the deadline be checked even when nothing arrives.
    if (::poll(&entry, 1, 100) <= 0) continue;
    // One byte at a time, so nothing after the newline is taken from the pipe; end of file or an
    // error returns what was read.
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& arguments) {
  ignoreSigpipe();
  std::string folder = (std::filesystem::temp_directory_path() / "farview-peer-XXXXXX").string();
  // mkdtemp replaces the X's in place, which is why folder is a writable string.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_folder = folder;
  m_logPath = path("events.jsonl");

  std::string scriptPath = FARVIEW_SOURCE_DIR "/tests/peers/";
  scriptPath += script;
  std::vector<std::string> argv{FARVIEW_PYTHON, scriptPath};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back("--log");
  argv.push_back(m_logPath);
  std::vector<char*> args;
  // These pointers point into argv's strings, so argv must outlive the spawn.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  int out[2];
  // Both pipes are close-on-exec; only the copies duplicated onto the peer's standard output and
  // input reach it.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The peer's standard input is a pipe that only this process holds open (tests/peers/lifeline.py):
  // when this process ends, however it ends, the peer ends too and lets go of the test's output.
  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so args[0] must be a path.
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(lifeline[0]);
  // With the peer's ends closed in this process, the output pipe reads end of file once the peer
  // is gone, and the lifeline's read side is held by the peer alone.
  m_stdout = out[0];
  m_lifeline = lifeline[1];
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[1]);
  m_pid = pid;

  const std::string line = readFirstLine(m_stdout, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  // rfind at position 0 tests that the line starts with "PORT "; the number follows those five
  // characters.
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error(script + " printed no port: '" + line + "'");
  m_port = std::atoi(line.c_str() + 5);
}

PeerProcess::~PeerProcess() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // waitpid returns non-zero once the peer is reaped or on an error, and either ends the wait.
    const auto reaped = [&] { return ::waitpid(m_pid, &status, WNOHANG) != 0; };
    // SIGTERM gets 1.5 s to work, then SIGKILL gets another 0.5 s.
    if (!waitUntil(reaped, std::chrono::milliseconds(1500))) {
      ::kill(m_pid, SIGKILL);
      waitUntil(reaped, std::chrono::milliseconds(500));
    }
  }
  if (m_stdout != -1) ::close(m_stdout);
  if (m_lifeline != -1) ::close(m_lifeline);
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::unique_ptr<PeerProcess> PeerProcess::sessionServer(const Json::Value& scenario) {
  // The scenario goes to a file in a folder of its own, read by the peer at start.
  char folder[] = "/tmp/farview-scenario-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string file = std::string(folder) + "/scenario.json";
  {
    Json::StreamWriterBuilder builder;
    // A null scenario is written as {}.
    std::ofstream(file) << Json::writeString(builder, scenario.isNull() ? Json::Value(Json::objectValue) : scenario);
  }
  auto peer = std::make_unique<PeerProcess>("session_server.py", std::vector<std::string>{"--scenario", file});
  std::error_code ignored;
  // The folder goes as soon as the constructor returns, which is after the peer printed its port.
  std::filesystem::remove_all(folder, ignored);
  return peer;
}

std::vector<Json::Value> PeerProcess::log() const {
  std::vector<Json::Value> events;
  // A missing log file reads as no events.
  std::ifstream in(m_logPath);
  std::string line;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  while (std::getline(in, line)) {
    Json::Value event;
    std::string errors;
    // A line still being written is read again on the next look.
    if (reader->parse(line.data(), line.data() + line.size(), &event, &errors)) events.push_back(event);
  }
  return events;
}

std::vector<Json::Value> PeerProcess::events(const std::string& name) const {
  std::vector<Json::Value> out;
  for (const Json::Value& event : log()) {
    if (event["event"].asString() == name) out.push_back(event);
  }
  return out;
}

Json::Value PeerProcess::waitInLog(const std::function<Json::Value(const std::vector<Json::Value>&)>& find,
                                   std::chrono::milliseconds timeout) const {
  Json::Value found;
  waitUntil(
      [&] {
        found = find(log());
        // Each poll rereads the log; found keeps the finder's last result, null when the time-out
        // passed without a match.
        return !found.isNull();
      },
      timeout);
  return found;
}

Json::Value PeerProcess::waitFor(const std::function<bool(const Json::Value&)>& pred,
                                 std::chrono::milliseconds timeout) const {
  return waitInLog(
      [&](const std::vector<Json::Value>& events) {
        for (const Json::Value& event : events) {
          if (pred(event)) return event;
        }
        return Json::Value();
      },
      timeout);
}

Json::Value PeerProcess::waitForEvent(const std::string& name, std::chrono::milliseconds timeout) const {
  return waitFor([&name](const Json::Value& event) { return event["event"].asString() == name; }, timeout);
}

Json::Value PeerProcess::waitForMessage(const std::string& type, size_t index, std::chrono::milliseconds timeout) const {
  return waitInLog(
      [&](const std::vector<Json::Value>& events) {
        size_t seen = 0;
        for (const Json::Value& event : events) {
          // seen grows only for messages of this type, so index 0 is the first such message and 1
          // the second.
          if (event["event"].asString() == "message" && event["type"].asString() == type && seen++ == index) {
            return event;
          }
        }
        return Json::Value();
      },
      timeout);
}

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Each pair of hex digits makes one byte and an odd last digit is dropped: "4a0" gives 4A.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string describeClientMessage(const Json::Value& message) {
  const std::string type = message["type"].asString();
  auto fields = [&](std::initializer_list<const char*> names) {
    std::string text = type;
    // Missing fields read as empty strings; {"type":"s","dx":3,"dy":-1} gives "s 3 -1".
    for (const char* name : names) text += " " + message[name].asString();
    return text;
  };
  if (type == "m") return fields({"x", "y", "reserved1", "buttons", "reserved2"});
  if (type == "s") return fields({"dx", "dy"});
  if (type == "v") return fields({"src_x", "src_y", "src_width", "src_height", "view_width", "view_height"});
  if (type == "c") return fields({"text"});
  if (type == "p") return fields({"timestamp"});
  if (type == "k") return fields({"scancode"});
  if (type == "u") return fields({"character"});
  return type;
}

std::vector<Json::Value> jsonLines(const std::string& text) {
  std::vector<Json::Value> result;
  std::istringstream in(text);
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(in, line)) {
    Json::Value value;
    std::string error;
    std::istringstream one(line);
    EXPECT_TRUE(Json::parseFromStream(builder, one, &value, &error)) << "not a JSON line: " << line;
    // A line that fails to parse still adds its value, so the result has one entry per line.
    result.push_back(value);
  }
  return result;
}

}  // namespace farview::test
