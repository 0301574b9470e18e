#pragma once
// The session request: "<base with the account as user information>/run?url=...&reconnect=...&
// device=...&timezone=...&region=...", signed and posted. A reply with "action" "retry" sends it again
// after 2 s with a fresh timestamp and signature, as often as the broker asks; any other outcome goes
// to the handler (the connection), which then deletes the request. Deleting it cancels the exchange
// and the retry timer: no callback follows.
// Threads: main thread only; the timer fires there.

#include <json/value.h>

#include "engine/broker/Broker.h"
#include "engine/broker/BrokerRequest.h"
#include "engine/broker/ConnectionDef.h"
#include "engine/platform/Platform.h"

namespace Tessera {

class BrokerConnectionResponseHandler;

// The id of the retry timer.
constexpr int SCHEDULER_ID_RETRY = 0;
// The id of the timer that reports a request address that could not be made.
constexpr int SCHEDULER_ID_REFUSED = 1;

class Broker::ConnectionRequest final : public BrokerRequest, private PlatformSchedulerListener {
 public:
  // Copies the definition; for a group login (a non-blank group name) the opening address becomes
  // "farview://group://<name>:<secret>", followed by "@<group address identifier>" when one is set.
  ConnectionRequest(Broker& broker, const ConnectionDef& def, bool reconnect, BrokerConnectionResponseHandler* handler);
  // Cancels the retry timer as well.
  ~ConnectionRequest() override;

  // Also run again by each retry. A base address that already carries user information cannot take
  // the account's: that is reported as a transport failure, from the main loop, never inside start.
  void start() override;

  const ConnectionDef& getDef() const { return m_def; }

 private:
  void onSucceeded(BrokerRequest& request, const std::string& body, const Json::Value& reply) override;
  void onFailed(BrokerRequest& request, int failureType) override;
  void onScheduledEvent(Platform& platform, unsigned eventId, int id, int param) override;

  ConnectionDef m_def;
  const bool m_reconnect;
  BrokerConnectionResponseHandler* const m_handler;  // not owned: the connection that owns this request
};

}  // namespace Tessera
