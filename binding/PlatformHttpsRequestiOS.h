#pragma once
// The device's engine HTTPS request: the request is built when made (address, body at its exact
// length), configured, and sent once through an AsyncUrlLoader; the loader's one outcome becomes one
// listener call, and is written to the outcome record given (the platform's last outcome) just before.
// Destroying the request cancels it: no listener call follows, whether or not it was sent or had
// completed. The listener may destroy the request inside its callback.
// Threads: the main thread; the result arrives there from the main loop.

#include <memory>
#include <string>

#include "binding/AsyncUrlLoader.h"
#include "binding/HttpsOutcome.h"
#include "engine/platform/Platform.h"

namespace Tessera {

class PlatformHttpsRequestiOS : public PlatformHttpsRequest, private AsyncUrlLoaderDelegate {
 public:
  PlatformHttpsRequestiOS(const std::string& url, const std::string& body, PlatformHttpsRequestListener* listener,
                          farview::device::HttpsClient& client, farview::device::MainLoop& loop,
                          HttpsOutcome* outcome = nullptr);
  ~PlatformHttpsRequestiOS() override;

  void setMethod(const std::string& method) override;
  void setCaching(bool useProtocolCachePolicy) override;
  void setTimeout(float seconds) override;
  void addHeader(const std::string& name, const std::string& value) override;
  void send() override;

  // The loader of a sent request, for a closer look at how it ended (its error text, its HTTP status
  // and body); null before send.
  const AsyncUrlLoader* loader() const { return m_loader.get(); }

 private:
  void asyncUrlLoaderDidComplete(AsyncUrlLoader& loader) override;

  PlatformHttpsRequestListener* m_listener;
  farview::device::UrlRequest m_request;
  farview::device::HttpsClient& m_client;
  farview::device::MainLoop& m_loop;
  HttpsOutcome* m_outcome;  // not owned; null: none kept
  std::unique_ptr<AsyncUrlLoader> m_loader;  // made by send
};

}  // namespace Tessera
