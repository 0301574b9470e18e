#pragma once
// How an engine HTTPS request ended, in more detail than the engine's failure code: what a failure's
// words are made of (the transport's error text, the HTTP status and body of a refusal).
// Threads: a plain value.

#include <string>

namespace Tessera {

struct HttpsOutcome {
  bool completed = false;  // false: none has ended yet
  bool failed = false;
  int failureType = 0;     // PlatformHttpsRequestListener's, when failed
  std::string error;       // the transport's words for a connection failure
  int status = 0;          // the HTTP status of a response
  std::string body;        // the body of a response with another status than 200 (at most 4 KiB)
};

}  // namespace Tessera
