/*
 * Wraps a platform HTTPS request. The constructor creates it through the platform, registering
 * this object as its listener only when an engine listener is given. Each setter forwards straight
 * to the platform request. The platform's outcome arrives here and is relayed to the engine
 * listener, with this object in place of the platform request.
 */
#include "engine/broker/HttpsRequest.h"

#include "engine/broker/Url.h"
#include "engine/platform/Base.h"

namespace Tessera {

// With a null listener the platform request gets no listener, so the relays below are only reached
// when m_listener is set.
HttpsRequest::HttpsRequest(Platform& platform, const Url& url, const std::string& body,
                           HttpsRequestListener* listener)
    : m_platformRequest(TESSERA_NON_NULL(
          platform.createHttpsRequest(url.getText(), body, listener != nullptr ? this : nullptr))),
      m_listener(listener) {}

// The platform request's destructor detaches it, so no callback follows.
HttpsRequest::~HttpsRequest() { delete m_platformRequest; }

void HttpsRequest::setMethod(const std::string& method) { m_platformRequest->setMethod(method); }

void HttpsRequest::setCaching(bool useProtocolCachePolicy) { m_platformRequest->setCaching(useProtocolCachePolicy); }

void HttpsRequest::setTimeout(float seconds) { m_platformRequest->setTimeout(seconds); }

void HttpsRequest::addHeader(const std::string& name, const std::string& value) {
  m_platformRequest->addHeader(name, value);
}

void HttpsRequest::send() { m_platformRequest->send(); }

void HttpsRequest::onHttpsRequestSucceeded(PlatformHttpsRequest&, const char* data, int length) {
  // The listener may delete this object: nothing is touched after the call.
  TESSERA_NON_NULL(m_listener)->onHttpsRequestSucceeded(*this, data, length);
}

void HttpsRequest::onHttpsRequestFailed(PlatformHttpsRequest&, int failureType) {
  // Types 0 to 2 are relayed unchanged because HttpsRequestListener defines its constants as these
  // values.
  TESSERA_ASSERT(PlatformHttpsRequestListener::FAILURE_CONNECTION <= failureType &&
                 failureType <= PlatformHttpsRequestListener::FAILURE_HTTP);
  TESSERA_NON_NULL(m_listener)->onHttpsRequestFailed(*this, failureType);
}

}  // namespace Tessera
