/*
 * Forwards escape and unescape to the device's percent-encoding functions; a failed decode becomes
 * the empty string.
 */
#include "binding/PlatformUrliOS.h"

#include "device/net/PercentEncoding.h"

namespace Tessera {

std::string PlatformUrliOS::encode(const std::string& text) { return farview::device::percentEncode(text); }

std::string PlatformUrliOS::decode(const std::string& text) {
  return farview::device::percentDecode(text).value_or(std::string());
}

}  // namespace Tessera
