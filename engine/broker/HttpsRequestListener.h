#pragma once
// The engine side of one HTTPS request's outcome. The failure types have the values and meanings of
// the platform's, so a type passes from one to the other unchanged.
// Threads: called on the thread that sent the request (the main thread).

#include "engine/platform/Platform.h"

namespace Tessera {

class HttpsRequest;

class HttpsRequestListener {
 public:
  static constexpr int FAILURE_CONNECTION = PlatformHttpsRequestListener::FAILURE_CONNECTION;
  static constexpr int FAILURE_AUTHENTICATION = PlatformHttpsRequestListener::FAILURE_AUTHENTICATION;
  static constexpr int FAILURE_HTTP = PlatformHttpsRequestListener::FAILURE_HTTP;

  // Status 200; `data` holds the whole body and is valid only during the call. The listener may
  // delete the request inside the call.
  virtual void onHttpsRequestSucceeded(HttpsRequest& request, const char* data, int length) = 0;
  // One of the failure types above. The listener may delete the request inside the call.
  virtual void onHttpsRequestFailed(HttpsRequest& request, int failureType) = 0;

 protected:
  ~HttpsRequestListener() = default;
};

}  // namespace Tessera
