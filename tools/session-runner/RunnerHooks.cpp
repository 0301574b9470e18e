// The seven hooks through which the session engine reaches the runner. They are defined here and
// nowhere else in the runner, so that the platform binding can take them over by replacing this one
// file. Each finds the runner's controller through the session client's user data, read under the hook
// lock; without it (no connection attached, or its hooks were cut) a hook does nothing. Off the main
// thread a hook keeps the lock until it has posted its work to the main loop. The log is the
// exception: every session client's lines go to the runner's log, attached or not (the session start
// logs before any connection is attached), from the thread that logs.

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "engine/platform/hooks.h"
#include "engine/session/client.h"
#include "tools/session-runner/RunnerController.h"
#include "tools/session-runner/RunnerLog.h"

using farview::runner::RunnerController;

namespace {

RunnerController* controllerOf(ClientHandle client) {
  return client == nullptr ? nullptr : static_cast<RunnerController*>(client_get_user_data(client));
}

}  // namespace

void platform_refresh_view(ClientHandle client) {
  std::lock_guard<std::mutex> lock(farview::runner::hookLock());
  if (RunnerController* controller = controllerOf(client)) controller->hookRefreshView();
}

void platform_server_message(ClientHandle client, const unsigned char* bytes, int length) {
  std::lock_guard<std::mutex> lock(farview::runner::hookLock());
  if (RunnerController* controller = controllerOf(client)) controller->hookServerMessage(bytes, length);
}

void platform_connection_failed(ClientHandle client) {
  std::lock_guard<std::mutex> lock(farview::runner::hookLock());
  if (RunnerController* controller = controllerOf(client)) controller->hookConnectionFailed();
}

void platform_client_stopped(ClientHandle client) {
  std::lock_guard<std::mutex> lock(farview::runner::hookLock());
  if (RunnerController* controller = controllerOf(client)) controller->hookClientStopped();
}

void platform_top_window_changed(ClientHandle client, int topWindow) {
  std::lock_guard<std::mutex> lock(farview::runner::hookLock());
  if (RunnerController* controller = controllerOf(client)) controller->hookTopWindowChanged(topWindow);
}

void platform_mouse_clicked(ClientHandle, int, int) {
  // Nothing of the runner listens to clicks.
}

void platform_log(ClientHandle, const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  farview::runner::RunnerLog::shared().engineLine(line);
}
