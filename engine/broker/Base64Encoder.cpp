#include "engine/broker/Base64Encoder.h"

#include <openssl/evp.h>

#include <vector>

#include "engine/platform/Base.h"

namespace Tessera {

std::string Base64Encoder::encode(const void* data, std::size_t length) const {
  // Four characters for every three bytes begun, and the NUL the library writes after them.
  std::vector<unsigned char> text((length + 2) / 3 * 4 + 1);
  const int written = EVP_EncodeBlock(text.data(), static_cast<const unsigned char*>(data), static_cast<int>(length));
  TESSERA_ASSERT(written >= 0 && static_cast<std::size_t>(written) < text.size());
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
}

}  // namespace Tessera
