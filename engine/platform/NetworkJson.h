#pragma once
// JSON that arrives from the network (the handshake reply, the broker's replies and the login
// configuration they carry), parsed without trusting it. The documents are shallow, so nesting deeper
// than NETWORK_JSON_NESTING_LIMIT is refused like any other text that does not parse: a short reply
// cannot make the parser recurse deeply.
// Threads: a pure function, any thread.

#include <cstddef>

#include <json/value.h>

namespace Tessera {

// The deepest nesting of arrays and objects accepted; the service's documents use four levels.
constexpr int NETWORK_JSON_NESTING_LIMIT = 32;

// Parses the bytes as one strict-enough JSON document (comments allowed and dropped, as jsoncpp's
// default reader does). False, with document set to null, for text that does not parse, that nests
// deeper than NETWORK_JSON_NESTING_LIMIT, or that the parser gives up on for any other reason.
bool parseNetworkJson(const char* begin, std::size_t length, Json::Value& document);

}  // namespace Tessera
