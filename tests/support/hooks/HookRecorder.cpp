#include "tests/support/hooks/HookRecorder.h"

#include <cstdarg>
#include <cstdio>

#include "engine/platform/hooks.h"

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

using farview::test::HookCall;
using farview::test::HookRecorder;

void platform_refresh_view(ClientHandle client) {
  HookRecorder::instance().record(HookCall{HookCall::RefreshView, client, {}, 0, 0, {}});
}

void platform_server_message(ClientHandle client, const unsigned char* bytes, int length) {
  HookRecorder::instance().record(
      HookCall{HookCall::ServerMessage, client, std::vector<unsigned char>(bytes, bytes + length), 0, 0, {}});
}

void platform_connection_failed(ClientHandle client) {
  HookRecorder::instance().record(HookCall{HookCall::ConnectionFailed, client, {}, 0, 0, {}});
}

void platform_client_stopped(ClientHandle client) {
  HookRecorder::instance().record(HookCall{HookCall::ClientStopped, client, {}, 0, 0, {}});
}

void platform_top_window_changed(ClientHandle client, int topWindow) {
  HookRecorder::instance().record(HookCall{HookCall::TopWindowChanged, client, {}, topWindow, 0, {}});
}

void platform_mouse_clicked(ClientHandle client, int x, int y) {
  HookRecorder::instance().record(HookCall{HookCall::MouseClicked, client, {}, x, y, {}});
}

void platform_log(ClientHandle client, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  HookRecorder::instance().record(HookCall{HookCall::Log, client, {}, 0, 0, line});
}
