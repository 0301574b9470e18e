#pragma once
// The serialisation interface of every session message. Integers travel big-endian; a string travels as
// its length n (the terminating NUL counted) in one byte when n <= 255, else a zero byte and n as a
// big-endian uint32, then its n bytes, NUL included. Field operations take the caller's variable:
// writing sends its value, reading overwrites it.
//
// Threads: see each implementation. The field operations keep no state of their own.

#include <cstdint>

namespace hearth {

using byte = unsigned char;

class Archive {
 public:
  virtual ~Archive() = default;

  virtual int version() = 0;
  // 1 for an archive that writes, 0 for one that reads.
  virtual int isWriting() = 0;
  // Marks the start and the end of a record; no effect in either implementation.
  virtual void beginRecord(const void* record) = 0;
  virtual void endRecord(const void* record) = 0;
  virtual void serializeBytes(int length, byte* data) = 0;

  virtual void serializeU64(uint64_t* value);
  virtual void serializeU32(uint32_t* value);
  virtual void serializeU16(uint16_t* value);
  virtual void serializeU8(uint8_t* value);
  virtual void serializeI64(int64_t* value);
  virtual void serializeI32(int32_t* value);
  virtual void serializeI16(int16_t* value);
  virtual void serializeI8(int8_t* value);
  virtual void serializeChar(char* value);
  // Writing: text must end in its NUL; capacity is ignored. Reading: stores at most capacity bytes; a
  // length of 0, above the capacity, or a text not ending in its NUL stores nothing usable and fails the
  // read as a short read does (failRead). A failed read leaves text NUL-terminated when it was stored.
  virtual void serializeString(char* text, int capacity);
  // Reading only, as serializeString reads; `announced` receives the length that the string's prefix
  // announced (its NUL counted; 0 when the prefix could not be read), also when the string was refused
  // for it, so that a caller can say why a read failed.
  void readString(char* text, int capacity, uint32_t* announced);

  // One outgoing message goes between lock and unlock.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Drops any partly gathered outgoing data.
  virtual void reset() = 0;
  virtual bool hasError() = 0;

 protected:
  // A field read found data it cannot accept: the reading archive fails as after a short read.
  virtual void failRead() = 0;

 private:
  template <typename T>
  void serializeInteger(T* value);
};

}  // namespace hearth
