#pragma once
// One HTTPS request as the caller builds it: address, method, header fields, body, time-out, cache
// policy. A plain value; copied into the transfer when it starts.
// Threads: any; not shared.

#include <string>
#include <utility>
#include <vector>

namespace farview::device {

struct UrlRequest {
  std::string url;
  std::string method = "GET";
  // Header fields in the order they were first set; names compare without regard to case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;              // sent at exactly its length, NUL bytes included
  double timeoutSeconds = 60.0;  // idle time-out: the longest time without any progress
  // The bound on the whole exchange, from its start to its last byte; 0: the HTTPS client's exchange
  // limit.
  double wholeTimeoutSeconds = 0;
  bool useProtocolCachePolicy = true;  // false: reload ignoring local data (no local cache is kept)

  // Adds a value to a header field; a value for a field that is already set is appended to it after
  // a comma.
  void addHeader(const std::string& name, const std::string& value);
};

}  // namespace farview::device
