#pragma once
// The picture fields of a picture message (types 0 and 1): where its picture lies on the host display,
// in the widths the wire gives them. The message being read (Packet) and the video path's message
// (VideoPacket) carry them alike; the decoder widens them into a HostPlacement, which goes with the
// picture to the decoder thread and into the published DisplayFrame.

#include <cstdint>

struct PictureFields {
  int16_t sourceX = 0;  // the source rectangle on the host display
  int16_t sourceY = 0;
  uint16_t sourceWidth = 0;
  uint16_t sourceHeight = 0;
  uint16_t destinationWidth = 0;  // the size the host shows it at
  uint16_t destinationHeight = 0;
  uint64_t serverTimestamp = 0;  // also the keep-alive's
  int32_t topWindow = 0;
};

namespace hearth {

// Where a picture belongs on the host, widened to 32 bits: position sign-extended, sizes
// zero-extended, and the top-window index.
struct HostPlacement {
  int32_t sourceX = 0;
  int32_t sourceY = 0;
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t destinationWidth = 0;
  int32_t destinationHeight = 0;
  int32_t topWindow = 0;

  static HostPlacement of(const PictureFields& fields) {
    return {fields.sourceX,          fields.sourceY,           fields.sourceWidth, fields.sourceHeight,
            fields.destinationWidth, fields.destinationHeight, fields.topWindow};
  }
};

}  // namespace hearth
