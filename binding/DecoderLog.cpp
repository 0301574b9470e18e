#include "binding/DecoderLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstring>

namespace Tessera {
namespace {

void withoutNoPictureNotes(void* context, int level, const char* format, va_list arguments) {
  constexpr const char kNoPicture[] = "no frame!";
  if (format != nullptr && std::strncmp(format, kNoPicture, sizeof kNoPicture - 1) == 0) return;
  av_log_default_callback(context, level, format, arguments);
}

}  // namespace

void quietNoPictureNotes() { av_log_set_callback(withoutNoPictureNotes); }

}  // namespace Tessera
