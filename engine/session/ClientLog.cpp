/*
 * Formats one log line, prints it with a newline to flushed standard output, then passes it to
 * platform_log.
 */
#include "engine/session/ClientLog.h"

#include <cstdarg>
#include <cstdio>

#include "engine/platform/hooks.h"
#include "engine/session/Client.h"

void clientLog(Client& client, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Text past 511 bytes is cut off.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::printf("%s\n", line);
  std::fflush(stdout);
  platform_log(client.handle(), "%s", line);
}
