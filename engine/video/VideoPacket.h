#pragma once
// One video-path message as the receive thread read it: a picture (type 0, or 1 for a key picture), a
// video codec configuration (type 2), or any other type (ignored by the decoder). For a configuration
// only type and payload are meaningful. The payload is borrowed for the duration of the call that
// receives it; whoever keeps bytes copies them.

#include <cstdint>

#include "engine/video/PictureFields.h"

struct VideoPacket : PictureFields {
  uint8_t type = 255;
  const uint8_t* payload = nullptr;
  uint32_t payloadLength = 0;
};

