// The engine hooks of the tests that record them. A file of its own: a test binary that links the
// binding's hooks still finds the recorder without these definitions.

#include <cstdarg>
#include <string>
#include <utility>

#include "engine/platform/LogLine.h"
#include "engine/platform/hooks.h"
#include "tests/support/hooks/HookRecorder.h"

using farview::test::HookCall;
using farview::test::HookRecorder;

void platform_refresh_view(ClientHandle client) {
  // Each hook records one HookCall, filled in the struct's field order: kind, client, bytes, a, b,
  // text.
  HookRecorder::instance().record(HookCall{HookCall::RefreshView, client, {}, 0, 0, {}});
}

void platform_server_message(ClientHandle client, const unsigned char* bytes, int length) {
  // The server's bytes are copied into the call, so the record never points into the caller's
  // buffer; length counts the bytes at `bytes`.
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
  // The top window goes in a, and b stays zero.
  HookRecorder::instance().record(HookCall{HookCall::TopWindowChanged, client, {}, topWindow, 0, {}});
}

void platform_mouse_clicked(ClientHandle client, int x, int y) {
  // The click's x and y go in a and b.
  HookRecorder::instance().record(HookCall{HookCall::MouseClicked, client, {}, x, y, {}});
}

void platform_log(ClientHandle client, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The variable arguments are turned into one line before va_end, and only the finished string is
  // recorded.
  std::string line = Tessera::formatLogLine(format, args);
  va_end(args);
  HookRecorder::instance().record(HookCall{HookCall::Log, client, {}, 0, 0, std::move(line)});
}
