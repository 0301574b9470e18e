// Any text through the URL parser and the percent escapes: no crash, and the parts keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "device/net/PercentEncoding.h"
#include "device/net/UrlParser.h"
#include "device/text/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const farview::device::ParsedUrl url = farview::device::parseUrl(text);
  if (url.valid && url.absoluteString != text) std::abort();
  if (!url.valid && (!url.host.empty() || url.port != -1)) std::abort();
  if (url.port < -1 || url.port > 65535) std::abort();
  for (const std::string* part : {&url.user, &url.password, &url.path}) {
    if (!farview::device::isValidUtf8(*part)) std::abort();
  }
  // Decoding an encoding gives the text back.
  if (farview::device::percentDecode(farview::device::percentEncode(text)) != text) std::abort();
  farview::device::utf8PrefixLength(text, size / 2);
  return 0;
}
