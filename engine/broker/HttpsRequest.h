#pragma once
// One HTTPS request of the engine: owns the platform's request and hands its one outcome to an
// engine-side listener. Deleting it cancels the request: no callback arrives afterwards, whether or
// not it was sent. The listener may delete it inside its callback.
// Threads: main thread only; the outcome arrives on the thread that called send. No lock.

#include <string>

#include "engine/broker/HttpsRequestListener.h"
#include "engine/platform/Platform.h"

namespace Tessera {

class Url;

class HttpsRequest final : private PlatformHttpsRequestListener {
 public:
  // A request for the URL's text with this body. With a null listener the outcome is dropped.
  HttpsRequest(Platform& platform, const Url& url, const std::string& body, HttpsRequestListener* listener);
  ~HttpsRequest();
  HttpsRequest(const HttpsRequest&) = delete;
  HttpsRequest& operator=(const HttpsRequest&) = delete;

  // Passed unchanged to the platform's request, in the order of the calls; send at most once.
  void setMethod(const std::string& method);
  void setCaching(bool useProtocolCachePolicy);
  void setTimeout(float seconds);
  void addHeader(const std::string& name, const std::string& value);
  void send();

 private:
  void onHttpsRequestSucceeded(PlatformHttpsRequest& request, const char* data, int length) override;
  void onHttpsRequestFailed(PlatformHttpsRequest& request, int failureType) override;

  PlatformHttpsRequest* m_platformRequest;  // owned, never null
  HttpsRequestListener* m_listener;         // not owned, may be null
};

}  // namespace Tessera
