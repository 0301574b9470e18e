#pragma once
// The pieces of the handshake that stand on their own: the description of the device and the
// application that the client sends, and the host display size that the server's reply names.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessera {
class Platform;
}

struct HostDisplaySize {
  int width;
  int height;
};

// The largest host display side the client accepts from a reply.
constexpr int MAX_HOST_DISPLAY_SIDE = 16384;

// The bytes of the whole handshake message, type byte included, for a description of that many bytes:
// 15 bytes of fields and a one-byte string length, or 19 with the long string length.
uint32_t handshakeLength(size_t descriptionBytes);

// The handshake's description: compact JSON, members in ascending key order, ending in a newline.
std::string describeClient(Tessera::Platform& platform, const std::string& audioCodec, const std::string& videoCodec);

// The size that a handshake reply names in "hostInfo" ("displayWidth", "displayHeight": strings that
// begin with a decimal integer in 1..MAX_HOST_DISPLAY_SIDE). Each side that the reply leaves unusable
// (not JSON, not an object, missing, not a string, out of range) is the requested one.
HostDisplaySize hostDisplaySizeFromReply(const char* reply, int requestedWidth, int requestedHeight);
