#pragma once
// Standard Base64 (with '=' padding, no line ends) through the TLS library.
// Threads: an object is used by one thread; it keeps no state between calls.

#include <cstddef>
#include <string>

namespace Tessera {

class Base64Encoder {
 public:
  std::string encode(const void* data, std::size_t length) const;
};

}  // namespace Tessera
