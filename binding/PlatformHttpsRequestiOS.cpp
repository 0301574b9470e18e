/*
 * Builds a UrlRequest from the constructor's address and body plus whatever the setters add, and
 * hands it to an AsyncUrlLoader on send, with this object as the loader's delegate. The setters
 * only change the held request, so they matter only before send. The loader reports back through
 * asyncUrlLoaderDidComplete, which maps its final state to a listener failure type, writes the
 * outcome record if one was given, and then makes exactly one listener call. The destructor clears
 * the listener before it releases the loader.
 */
#include "binding/PlatformHttpsRequestiOS.h"

#include <limits>

#include "engine/platform/Base.h"

namespace Tessera {

PlatformHttpsRequestiOS::PlatformHttpsRequestiOS(const std::string& url, const std::string& body,
                                                 PlatformHttpsRequestListener* listener,
                                                 farview::device::HttpsClient& client, farview::device::MainLoop& loop,
                                                 HttpsOutcome* outcome)
    : m_listener(listener), m_client(client), m_loop(loop), m_outcome(outcome) {
  m_request.url = url;
  m_request.body = body;
}

PlatformHttpsRequestiOS::~PlatformHttpsRequestiOS() {
  // Detach first: a completion that is already posted finds no listener.
  m_listener = nullptr;
  m_loader.reset();
}

void PlatformHttpsRequestiOS::setMethod(const std::string& method) { m_request.method = method; }

void PlatformHttpsRequestiOS::setCaching(bool useProtocolCachePolicy) {
  m_request.useProtocolCachePolicy = useProtocolCachePolicy;
}

void PlatformHttpsRequestiOS::setTimeout(float seconds) { m_request.timeoutSeconds = seconds; }

void PlatformHttpsRequestiOS::addHeader(const std::string& name, const std::string& value) {
  m_request.addHeader(name, value);
}

void PlatformHttpsRequestiOS::send() {
  // A request is sent once; a second send would replace a live loader, and the assert catches it.
  TESSERA_ASSERT(!m_loader);
  // The conversion to the private base is only accessible inside the class, so it is made here
  // before the loader takes the pointer.
  AsyncUrlLoaderDelegate* delegate = this;
  m_loader = std::make_unique<AsyncUrlLoader>(m_request, delegate, m_client, m_loop);
}

void PlatformHttpsRequestiOS::asyncUrlLoaderDidComplete(AsyncUrlLoader& loader) {
  TESSERA_ASSERT(m_loader.get() == &loader);
  if (m_listener == nullptr) return;
  // Stays -1 only for success; the checks below treat any value >= 0 as a failure.
  int failureType = -1;  // none: succeeded
  switch (loader.state()) {
    case AsyncUrlLoader::STATE_SUCCEEDED: break;
    // A cancelled load reaches the listener as a connection failure; there is no separate kind for
    // it.
    case AsyncUrlLoader::STATE_CANCELLED:
    case AsyncUrlLoader::STATE_CONNECTION_FAILED:
      failureType = PlatformHttpsRequestListener::FAILURE_CONNECTION;
      break;
    case AsyncUrlLoader::STATE_AUTHENTICATION_REFUSED:
      failureType = PlatformHttpsRequestListener::FAILURE_AUTHENTICATION;
      break;
    case AsyncUrlLoader::STATE_HTTP_FAILED:
      failureType = PlatformHttpsRequestListener::FAILURE_HTTP;
      break;
    default:
      TESSERA_ASSERT(!"a completed loader has a final state");
  }
  // Success records status 200. A failure records the loader's HTTP status, the error text only
  // for a connection failure, and the body only for an HTTP failure, cut to its first 4096 bytes:
  // a 10,000-byte error page keeps 4096.
  if (m_outcome != nullptr) {
    HttpsOutcome outcome;
    outcome.completed = true;
    outcome.failed = failureType >= 0;
    outcome.failureType = outcome.failed ? failureType : 0;
    outcome.status = outcome.failed ? loader.httpStatusCode() : 200;
    if (failureType == PlatformHttpsRequestListener::FAILURE_CONNECTION) outcome.error = loader.error();
    if (failureType == PlatformHttpsRequestListener::FAILURE_HTTP) outcome.body = loader.data().substr(0, 4096);
    *m_outcome = std::move(outcome);
  }
  // Nothing of this object is touched after the listener call: the listener may destroy it.
  if (failureType >= 0) {
    m_listener->onHttpsRequestFailed(*this, failureType);
    return;
  }
  const std::string& data = loader.data();
  // The listener takes an int length, so the narrowing cast below is only correct for bodies that
  // fit in an int.
  TESSERA_ASSERT(data.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
  m_listener->onHttpsRequestSucceeded(*this, data.data(), static_cast<int>(data.size()));
}

}  // namespace Tessera
