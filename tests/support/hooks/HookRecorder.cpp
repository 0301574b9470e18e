/*
 * Keeps one process-wide list of hook calls, guarded by m_mutex, which tests read as copies and
 * wait on. Each record runs the test's onCall outside the lock, then appends the call and wakes
 * the waiters so that waitFor checks its predicate again.
 */
#include "tests/support/hooks/HookRecorder.h"

#include "tests/support/Wait.h"

namespace farview::test {

HookRecorder& HookRecorder::instance() {
  static HookRecorder recorder;
  return recorder;
}

void HookRecorder::record(HookCall call) {
  // onCall runs before the call is stored, so any predicate that sees the call also sees the
  // test's extra work done.
  if (onCall) onCall(call);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  wakeWaiters();
}

void HookRecorder::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
  // Clearing also drops onCall, so work that one test set up does not run in the next.
  onCall = nullptr;
}

std::vector<HookCall> HookRecorder::calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<HookCall> HookRecorder::calls(HookCall::Kind kind) const {
  std::vector<HookCall> out;
  for (const HookCall& c : calls()) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

size_t HookRecorder::count(HookCall::Kind kind, ClientHandle client) const {
  size_t n = 0;
  for (const HookCall& c : calls()) {
    // A null client counts the calls of that kind from every client.
    if (c.kind == kind && (client == nullptr || c.client == client)) ++n;
  }
  return n;
}

bool HookRecorder::waitFor(const std::function<bool(const std::vector<HookCall>&)>& pred,
                           std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return pred(m_calls);
      },
      timeout);
}

bool HookRecorder::waitForCount(HookCall::Kind kind, size_t n, std::chrono::milliseconds timeout) {
  return waitFor(
      [kind, n](const std::vector<HookCall>& calls) {
        size_t seen = 0;
        for (const HookCall& c : calls) seen += c.kind == kind ? 1 : 0;
        return seen >= n;
      },
      timeout);
}

}  // namespace farview::test
