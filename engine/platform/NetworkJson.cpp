#include "engine/platform/NetworkJson.h"

#include <exception>
#include <memory>

#include <json/reader.h>

namespace Tessera {

bool parseNetworkJson(const char* begin, std::size_t length, Json::Value& document) {
  document = Json::Value();
  if (begin == nullptr || length == 0) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // The reader throws when a document nests deeper than this; it is caught below. Its stack also
  // counts the innermost value, so the limit on containers is one less.
  builder["stackLimit"] = NETWORK_JSON_NESTING_LIMIT + 1;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    if (reader->parse(begin, begin + length, &document, nullptr)) return true;
  } catch (const std::exception&) {
    // Nested too deeply, or given up for another reason: a document that does not parse.
  }
  document = Json::Value();
  return false;
}

}  // namespace Tessera
