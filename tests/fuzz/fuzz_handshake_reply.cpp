// Arbitrary handshake replies: the host display size is always the requested one or inside 1..16384.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/session/ClientHandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The client reads at most 255 characters and a NUL.
  const std::string reply(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
  const HostDisplaySize result = hostDisplaySizeFromReply(reply.c_str(), 800, 600);
  const bool widthOk = result.width == 800 || (result.width >= 1 && result.width <= MAX_HOST_DISPLAY_SIDE);
  const bool heightOk = result.height == 600 || (result.height >= 1 && result.height <= MAX_HOST_DISPLAY_SIDE);
  if (!widthOk || !heightOk) std::abort();
  return 0;
}
