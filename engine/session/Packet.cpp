/*
 * Reads one server message: the type byte, then fields chosen by type and the archive's protocol
 * version, then a length-prefixed payload into the packet's buffer, grown through its owner when
 * too small.
 */
#include "engine/session/Packet.h"

#include "engine/io/Archive.h"
#include "engine/session/Reallocator.h"

namespace {

// Protocol versions from this one on carry the destination size of a picture.
constexpr int DESTINATION_SIZE_VERSION = 4;

}  // namespace

bool Packet::serialize(hearth::Archive& archive) {
  archive.beginRecord(this);
  archive.serializeU8(&type);
  if (type == PICTURE || type == KEY_PICTURE) {
    archive.serializeI32(&topWindow);
    if (archive.version() >= DESTINATION_SIZE_VERSION) {
      archive.serializeI16(&sourceX);
      archive.serializeI16(&sourceY);
      archive.serializeU16(&sourceWidth);
      archive.serializeU16(&sourceHeight);
      archive.serializeU16(&destinationWidth);
      archive.serializeU16(&destinationHeight);
    } else {
      // Older archives keep the four source fields in the other signedness; they are read into
      // temporaries of that kind and cast into the packet's fields.
      uint16_t x = 0, y = 0;
      int16_t width = 0, height = 0;
      archive.serializeU16(&x);
      archive.serializeU16(&y);
      archive.serializeI16(&width);
      archive.serializeI16(&height);
      sourceX = static_cast<int16_t>(x);
      sourceY = static_cast<int16_t>(y);
      sourceWidth = static_cast<uint16_t>(width);
      sourceHeight = static_cast<uint16_t>(height);
    }
    archive.serializeU64(&serverTimestamp);
  }
  if (type == KEEP_ALIVE) {
    archive.serializeU64(&serverTimestamp);
    payloadLength = 0;  // a keep-alive has no payload
    archive.endRecord(this);
    return true;
  }

  // On entry payloadLength is the buffer's capacity; e.g. capacity 4096 and an announced 10000
  // grows the buffer to 10000, which is then the capacity for the next message.
  const uint32_t capacity = payloadLength;
  archive.serializeU32(&payloadLength);
  if (payloadLength > MAX_PAYLOAD_LENGTH) return false;
  if (payloadLength > capacity) {
    // Grown to exactly the announced length; the old contents are not kept.
    payload = owner->realloc(payload, capacity, payloadLength);
    if (payload == nullptr) return false;
  }
  archive.serializeBytes(static_cast<int>(payloadLength), payload);
  archive.endRecord(this);
  return true;
}
