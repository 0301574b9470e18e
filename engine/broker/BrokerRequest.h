#pragma once
// One request to the broker: a signed POST answered with JSON. It holds one HTTPS exchange at a time;
// deleting the request cancels the exchange, and no callback follows. The kinds (registration,
// session) build, sign and send in `start` and read the reply in `onSucceeded`.
// Threads: main thread only; the outcome arrives on it. No lock.

#include <string>

#include <json/value.h>

#include "engine/broker/HttpsRequestListener.h"

namespace Tessera {

class Broker;
class Url;

class BrokerRequest : private HttpsRequestListener {
 public:
  // Enters the broker's list of live requests.
  explicit BrokerRequest(Broker& broker);
  // Cancels the exchange under way and leaves the broker's list.
  virtual ~BrokerRequest();
  BrokerRequest(const BrokerRequest&) = delete;
  BrokerRequest& operator=(const BrokerRequest&) = delete;

  // Builds, signs and sends the request.
  virtual void start() = 0;

  Broker& getBroker() const { return m_broker; }

 protected:
  // Sends one exchange: the method, caching on, a time-out of 5 s, the three headers, then the body.
  void send(const std::string& method, const Url& url, const std::string& body);

  // A reply with status 200; reply is the body as JSON (null when it is not JSON). The request may
  // delete itself inside; request is this object.
  virtual void onSucceeded(BrokerRequest& request, const std::string& body, const Json::Value& reply) = 0;
  // The exchange failed with one of the HTTPS failure types. The request may delete itself inside.
  virtual void onFailed(BrokerRequest& request, int failureType) = 0;

 private:
  void onHttpsRequestSucceeded(HttpsRequest& request, const char* data, int length) override;
  void onHttpsRequestFailed(HttpsRequest& request, int failureType) override;

  Broker& m_broker;
  HttpsRequest* m_httpsRequest = nullptr;  // owned; the exchange under way
  double m_startTime = 0;                  // the platform's time when the exchange was sent
};

}  // namespace Tessera
