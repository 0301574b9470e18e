#pragma once
// A test peer in Python (tests/peers/), run as a child process: it listens on 127.0.0.1, prints
// "PORT <n>" as its first line, and writes what it receives as JSON lines to a log file that the test
// reads. The process is ended and its files removed when the object is destroyed.
// Threads: the test thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

namespace farview::test {

class PeerProcess {
 public:
  // Starts tests/peers/<script> with the arguments, plus "--log <file>"; waits for its port.
  PeerProcess(const std::string& script, const std::vector<std::string>& arguments);
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess();

  // The session server (tests/peers/session_server.py) playing the scenario.
  static std::unique_ptr<PeerProcess> sessionServer(const Json::Value& scenario = Json::Value(Json::objectValue));

  int port() const { return m_port; }
  // The peer's process (a test may stop and continue it).
  int pid() const { return m_pid; }
  // A file path inside the peer's own temporary folder.
  std::string path(const std::string& name) const { return m_folder + "/" + name; }

  // Every event logged so far, in order.
  std::vector<Json::Value> log() const;
  // The logged events of that name.
  std::vector<Json::Value> events(const std::string& name) const;
  // Waits until the log holds an event that satisfies pred (at most the time-out); returns it, or a
  // null value.
  Json::Value waitFor(const std::function<bool(const Json::Value&)>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits for the first event of that name.
  Json::Value waitForEvent(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits for the decoded client message number `index` (0-based) of that type.
  Json::Value waitForMessage(const std::string& type, size_t index = 0,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  // Waits until `find` picks an event out of the whole log (a non-null value); returns it, or null.
  Json::Value waitInLog(const std::function<Json::Value(const std::vector<Json::Value>&)>& find,
                        std::chrono::milliseconds timeout) const;

  std::string m_folder;
  std::string m_logPath;
  int m_pid = -1;
  int m_stdout = -1;
  int m_lifeline = -1;  // the write end of the peer's standard input, never written
  int m_port = 0;
};

// Bytes from their hexadecimal text, as the peer logs them.
std::vector<uint8_t> fromHex(const std::string& hex);
// One client message the session server decoded, as the tests write it: its type, then its fields
// ("m x y reserved buttons reserved", "s dx dy", "v srcX srcY srcWidth srcHeight viewWidth viewHeight",
// "c text", "p timestamp", "k scancode", "u character").
std::string describeClientMessage(const Json::Value& message);

// The JSON values of the lines of `text` (a program's standard output); a line that is not one fails
// the test.
std::vector<Json::Value> jsonLines(const std::string& text);

}  // namespace farview::test
