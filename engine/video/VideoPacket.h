#pragma once
// One video-path message as the receive thread read it: a picture (type 0, or 1 for a key picture), a
// video codec configuration (type 2), or any other type (ignored by the decoder). For a configuration
// only type and payload are meaningful. The payload is borrowed for the duration of the call that
// receives it; whoever keeps bytes copies them.

#include <cstdint>

struct VideoPacket {
  uint8_t type = 255;
  int32_t topWindow = 0;
  int16_t sourceX = 0;
  int16_t sourceY = 0;
  uint16_t sourceWidth = 0;
  uint16_t sourceHeight = 0;
  uint16_t destinationWidth = 0;
  uint16_t destinationHeight = 0;
  uint64_t serverTimestamp = 0;
  const uint8_t* payload = nullptr;
  uint32_t payloadLength = 0;
};

