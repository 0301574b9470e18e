#pragma once
// Engine tests define the seven engine hooks here and record every call, so a test can check which
// hooks fired, in what order, with which bytes. Threads: the hooks run on the receive, decoder and
// test threads; m_mutex guards the record; every call recorded wakes the waiters (tests/support/Wait.h).

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/session/ClientHandle.h"

namespace farview::test {

struct HookCall {
  enum Kind { RefreshView, ServerMessage, ConnectionFailed, ClientStopped, TopWindowChanged, MouseClicked, Log };
  Kind kind;
  ClientHandle client;
  std::vector<unsigned char> bytes;  // server message bytes
  int a = 0, b = 0;                  // top window, or click x and y
  std::string text;                  // log line
};

class HookRecorder {
 public:
  static HookRecorder& instance();

  void record(HookCall call);
  void clear();
  std::vector<HookCall> calls() const;
  std::vector<HookCall> calls(HookCall::Kind kind) const;
  size_t count(HookCall::Kind kind, ClientHandle client = nullptr) const;
  // Waits until pred holds over the recorded calls, or the time-out passes; returns pred's last value.
  bool waitFor(const std::function<bool(const std::vector<HookCall>&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForCount(HookCall::Kind kind, size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Extra work a test wants done inside a hook (called without the recorder's lock held).
  std::function<void(const HookCall&)> onCall;

 private:
  mutable std::mutex m_mutex;
  std::vector<HookCall> m_calls;
};

}  // namespace farview::test
