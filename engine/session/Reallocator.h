#pragma once
// Grows the payload buffer of a message being read. Threads: the receive thread.

#include <cstdint>

namespace hearth {

class Reallocator {
 public:
  // Replaces the buffer with one of exactly newSize bytes (the old contents are not kept) and returns
  // it, or null when it cannot be had.
  virtual unsigned char* realloc(unsigned char* buffer, uint32_t oldSize, uint32_t newSize) = 0;

 protected:
  ~Reallocator() = default;
};

}  // namespace hearth
