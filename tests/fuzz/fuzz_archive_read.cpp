// Arbitrary bytes read as session fields: strings are taken only whole and NUL-terminated, and a
// refused field fails every later read, as on a socket that was closed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/io/Archive.h"

namespace {

// A reading archive over a block of memory; running out of bytes is a short read.
class MemoryArchive : public hearth::Archive {
 public:
  MemoryArchive(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  int version() override { return 4; }
  int isWriting() override { return 0; }
  void beginRecord(const void*) override {}
  void endRecord(const void*) override {}
  void serializeBytes(int length, hearth::byte* data) override {
    if (m_failed || length < 0 || static_cast<size_t>(length) > m_size - m_at) {
      m_failed = true;
      return;
    }
    std::memcpy(data, m_data + m_at, static_cast<size_t>(length));
    m_at += static_cast<size_t>(length);
  }
  void lock() override {}
  void unlock() override {}
  void reset() override {}
  bool hasError() override { return m_failed; }

 protected:
  void failRead() override { m_failed = true; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  bool m_failed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the capacity of the string buffers.
  const int capacity = data[0];
  MemoryArchive archive(data + 1, size - 1);
  char text[256];
  while (!archive.hasError()) {
    uint8_t kind = 0;
    archive.serializeU8(&kind);
    if (archive.hasError()) break;
    if (kind % 3 == 0) {
      std::memset(text, '#', sizeof text);
      archive.serializeString(text, capacity);
      if (!archive.hasError() && std::memchr(text, 0, static_cast<size_t>(capacity)) == nullptr) std::abort();
    } else if (kind % 3 == 1) {
      uint64_t value = 0;
      archive.serializeU64(&value);
    } else {
      int16_t value = 0;
      archive.serializeI16(&value);
    }
  }
  return 0;
}
