/*
 * Implements Archive's integer and string fields on top of serializeBytes, so each implementation
 * supplies only raw byte transfer. Every integer width goes through one template that writes the
 * value's bytes most significant first and reassembles them on read. A string is framed by a
 * one-byte or five-byte length prefix followed by its bytes, NUL included. Reading a string always
 * goes through readString, which checks the announced length against the capacity before storing
 * anything.
 */
#include "engine/io/Archive.h"

#include <cstring>
#include <type_traits>

namespace hearth {

template <typename T>
void Archive::serializeInteger(T* value) {
  using Unsigned = std::make_unsigned_t<T>;
  byte bytes[sizeof(T)] = {};
  if (isWriting()) {
    const Unsigned bits = static_cast<Unsigned>(*value);
    // Most significant byte first, shifted as unsigned so a negative value keeps its bits:
    // uint16_t 0x1234 becomes 0x12, 0x34.
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<byte>(bits >> (8 * (sizeof(T) - 1 - i)));
    serializeBytes(sizeof(T), bytes);
  } else {
    serializeBytes(sizeof(T), bytes);
    Unsigned bits = 0;
    // Reversal of the write; the cast back restores the sign, so an int8_t byte 0xFF reads as -1.
    for (size_t i = 0; i < sizeof(T); ++i) bits = static_cast<Unsigned>((bits << 8) | bytes[i]);
    *value = static_cast<T>(bits);
  }
}

void Archive::serializeU64(uint64_t* value) { serializeInteger(value); }
void Archive::serializeU32(uint32_t* value) { serializeInteger(value); }
void Archive::serializeU16(uint16_t* value) { serializeInteger(value); }
void Archive::serializeU8(uint8_t* value) { serializeInteger(value); }
void Archive::serializeI64(int64_t* value) { serializeInteger(value); }
void Archive::serializeI32(int32_t* value) { serializeInteger(value); }
void Archive::serializeI16(int16_t* value) { serializeInteger(value); }
void Archive::serializeI8(int8_t* value) { serializeInteger(value); }
void Archive::serializeChar(char* value) { serializeBytes(1, reinterpret_cast<byte*>(value)); }

void Archive::serializeString(char* text, int capacity) {
  if (isWriting()) {
    const size_t size = std::strlen(text) + 1;
    // No message carries a string anywhere near 2 GB; a longer one is cut rather than mis-framed.
    const uint32_t length = size > 0x7fffffffu ? 0x7fffffffu : static_cast<uint32_t>(size);
    // A length of 255 uses one byte, while 256 uses a zero marker and then 256 as uint32. The NUL
    // makes every real length at least 1, so zero cannot be a short length.
    if (length <= 255) {
      uint8_t shortLength = static_cast<uint8_t>(length);
      serializeU8(&shortLength);
    } else {
      uint8_t marker = 0;
      uint32_t longLength = length;
      serializeU8(&marker);
      serializeU32(&longLength);
    }
    serializeBytes(static_cast<int>(length), reinterpret_cast<byte*>(text));
    return;
  }
  uint32_t announced = 0;
  readString(text, capacity, &announced);
}

void Archive::readString(char* text, int capacity, uint32_t* announced) {
  uint8_t shortLength = 0;
  serializeU8(&shortLength);
  uint32_t length = shortLength;
  if (shortLength == 0) serializeU32(&length);
  *announced = length;
  // After a short read of the length it is 0 and fails here too.
  if (length == 0 || capacity < 1 || length > static_cast<uint32_t>(capacity)) {
    failRead();
    return;
  }
  std::memset(text, 0, length);
  serializeBytes(static_cast<int>(length), reinterpret_cast<byte*>(text));
  // The last byte is forced to NUL so the caller never holds an unterminated buffer, even when the
  // read fails.
  if (text[length - 1] != '\0') {
    text[length - 1] = '\0';
    failRead();
  }
}

}  // namespace hearth
