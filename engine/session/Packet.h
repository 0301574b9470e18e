#pragma once
// One server-to-client message while the receive thread reads it: its type, the picture fields of
// types 0 and 1 (PictureFields), the keep-alive's timestamp (type 7, in serverTimestamp) and the
// payload of every other type, read into the session client's packet buffer.
//
// Layout after the type byte: types 0 and 1 carry top window int32, source x int16, source y int16,
// source width uint16, source height uint16, destination width uint16, destination height uint16 and
// server timestamp uint64 (an archive of version 3 or lower has no destination size and reads source
// x and y unsigned, width and height signed), then the payload; type 7 carries only the server
// timestamp; every other type carries the payload alone: length uint32, then that many bytes.
//
// Threads: the receive thread (and a test or fuzz driver standing in for it).

#include <cstdint>

#include "engine/video/PictureFields.h"

namespace hearth {
class Archive;
class Reallocator;
}  // namespace hearth

struct Packet : PictureFields {
  static constexpr uint8_t PICTURE = 0;
  static constexpr uint8_t KEY_PICTURE = 1;
  static constexpr uint8_t VIDEO_CONFIGURATION = 2;
  static constexpr uint8_t AUDIO_PACKET = 3;
  static constexpr uint8_t AUDIO_CONFIGURATION = 4;
  static constexpr uint8_t SERVER_MESSAGE = 6;
  static constexpr uint8_t KEEP_ALIVE = 7;

  // The largest payload a message may announce. Nothing the server sends is near it; a larger
  // announcement is a broken or hostile stream, and the buffer never grows past it.
  static constexpr uint32_t MAX_PAYLOAD_LENGTH = 32u * 1024 * 1024;

  // The buffer the payload goes to, and its capacity before reading; the payload's length after.
  unsigned char* payload = nullptr;
  uint32_t payloadLength = 0;
  uint8_t type = 255;
  // Grows the payload buffer when an announced length exceeds its capacity.
  hearth::Reallocator* owner = nullptr;

  // Reads one message from the archive. A failed read shows on the archive's socket as usual. Returns
  // false, having read nothing of the payload (payloadLength holds the announced length), when that
  // length is above MAX_PAYLOAD_LENGTH or the owner could not grow the buffer to it; the stream is
  // then out of step and the caller ends the session.
  bool serialize(hearth::Archive& archive);
};
