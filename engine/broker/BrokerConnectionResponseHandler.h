#pragma once
// How a session request answers the connection that asked for it. The handler owns the request and
// deletes it when it is told the outcome.
// Threads: called on the main thread, inside the HTTPS callback.

#include <string>

#include <json/value.h>

namespace Tessera {

class BrokerRequest;

class BrokerConnectionResponseHandler {
 public:
  // The broker assigned a session server; config is the reply's "config" member (null when absent).
  virtual void onSucceeded(BrokerRequest& request, const std::string& host, int port, const std::string& token,
                           const Json::Value& config) = 0;
  // failure is a code from 0 to 3 (ConnectionFailure); response is the broker's reply for code 3 and
  // null for codes 0 to 2. It is valid only during the call.
  virtual void onFailed(BrokerRequest& request, int failure, const Json::Value* response) = 0;

 protected:
  ~BrokerConnectionResponseHandler() = default;
};

}  // namespace Tessera
