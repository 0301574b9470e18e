#pragma once
// The audio fuzz targets' packet source: the input after its header, cut into packets of
// [16-bit little-endian length][payload] (the last one cut to what remains), served in order as the
// session client's queue serves them: whole when they fit the stream's buffer, else their first bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/platform/Platform.h"

namespace farview::fuzz {

class PacketFeed final : public Tessera::PlatformAudioStreamDataSource {
 public:
  PacketFeed(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  void nextPacket(void* buffer, int* size) override {
    if (m_size < 2) {
      m_size = 0;
      *size = 0;
      return;
    }
    const size_t length = std::min<size_t>(m_size - 2, m_data[0] | m_data[1] << 8);
    const size_t copied = std::min<size_t>(length, static_cast<size_t>(std::max(*size, 0)));
    std::memcpy(buffer, m_data + 2, copied);
    *size = static_cast<int>(copied);
    m_data += 2 + length;
    m_size -= 2 + length;
    ++m_served;
  }

  bool dry() const { return m_size < 2; }
  size_t served() const { return m_served; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_served = 0;
};

}  // namespace farview::fuzz
