#include "tests/support/hooks/HookRecorder.h"

namespace farview::test {

HookRecorder& HookRecorder::instance() {
  static HookRecorder recorder;
  return recorder;
}

void HookRecorder::record(HookCall call) {
  if (onCall) onCall(call);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  m_changed.notify_all();
}

void HookRecorder::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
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
    if (c.kind == kind && (client == nullptr || c.client == client)) ++n;
  }
  return n;
}

bool HookRecorder::waitFor(const std::function<bool(const std::vector<HookCall>&)>& pred,
                           std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return pred(m_calls); });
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
