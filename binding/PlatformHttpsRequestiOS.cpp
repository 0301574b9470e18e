#include "binding/PlatformHttpsRequestiOS.h"

#include <limits>

#include "engine/platform/Base.h"

namespace Tessera {

PlatformHttpsRequestiOS::PlatformHttpsRequestiOS(const std::string& url, const std::string& body,
                                                 PlatformHttpsRequestListener* listener,
                                                 farview::device::HttpsClient& client, farview::device::MainLoop& loop)
    : m_listener(listener), m_client(client), m_loop(loop) {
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
  TESSERA_ASSERT(!m_loader);
  AsyncUrlLoaderDelegate* delegate = this;
  m_loader = std::make_unique<AsyncUrlLoader>(m_request, delegate, m_client, m_loop);
}

void PlatformHttpsRequestiOS::asyncUrlLoaderDidComplete(AsyncUrlLoader& loader) {
  TESSERA_ASSERT(m_loader.get() == &loader);
  if (m_listener == nullptr) return;
  // Nothing of this object is touched after the listener call: the listener may destroy it.
  switch (loader.state()) {
    case AsyncUrlLoader::STATE_SUCCEEDED: {
      const std::string& data = loader.data();
      TESSERA_ASSERT(data.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
      m_listener->onHttpsRequestSucceeded(*this, data.data(), static_cast<int>(data.size()));
      return;
    }
    case AsyncUrlLoader::STATE_CANCELLED:
    case AsyncUrlLoader::STATE_CONNECTION_FAILED:
      m_listener->onHttpsRequestFailed(*this, PlatformHttpsRequestListener::FAILURE_CONNECTION);
      return;
    case AsyncUrlLoader::STATE_AUTHENTICATION_REFUSED:
      m_listener->onHttpsRequestFailed(*this, PlatformHttpsRequestListener::FAILURE_AUTHENTICATION);
      return;
    case AsyncUrlLoader::STATE_HTTP_FAILED:
      m_listener->onHttpsRequestFailed(*this, PlatformHttpsRequestListener::FAILURE_HTTP);
      return;
    default:
      TESSERA_ASSERT(!"a completed loader has a final state");
  }
}

}  // namespace Tessera
