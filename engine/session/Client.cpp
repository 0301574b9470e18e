#include "engine/session/Client.h"

#include <cstdlib>

#include "engine/platform/Base.h"
#include "engine/platform/SteadyClock.h"

Client::Client(Tessera::Platform* platform)
    : platform(TESSERA_NON_NULL(platform)),
      reader(std::make_unique<hearth::SocketArchive>(ARCHIVE_VERSION, hearth::SocketArchive::READING, &socket)),
      writer(std::make_unique<hearth::AsyncWriteSocketArchive>(ARCHIVE_VERSION, &socket)),
      packetBuffer(static_cast<unsigned char*>(std::malloc(INITIAL_PACKET_BUFFER_CAPACITY))) {
  if (packetBuffer == nullptr) packetBufferCapacity = 0;
}

Client::~Client() {
  // The decoder goes first (its thread may still reach the client), then the buffer; the archives go
  // before the socket they write to, which closes when it is destroyed last.
  videoDecoder.reset();
  std::free(packetBuffer);
}

unsigned char* Client::realloc(unsigned char* buffer, uint32_t, uint32_t newSize) {
  TESSERA_ASSERT(buffer == packetBuffer);
  std::free(packetBuffer);
  packetBuffer = nullptr;
  packetBufferCapacity = 0;
  if (newSize > static_cast<uint32_t>(INT32_MAX)) return nullptr;
  packetBuffer = static_cast<unsigned char*>(std::malloc(newSize));
  if (packetBuffer != nullptr) packetBufferCapacity = static_cast<int>(newSize);
  return packetBuffer;
}

void Client::noteInputSent() {
  lastSend = steadyMicroseconds();
  inputActive = true;
}
