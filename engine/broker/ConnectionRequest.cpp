#include "engine/broker/ConnectionRequest.h"

#include "engine/broker/BrokerConnectionResponseHandler.h"
#include "engine/broker/BrokerReply.h"
#include "engine/broker/Text.h"
#include "engine/platform/Base.h"

namespace Tessera {
namespace {

constexpr float RETRY_SECONDS = 2.0f;

}  // namespace

Broker::ConnectionRequest::ConnectionRequest(Broker& broker, const ConnectionDef& def, bool reconnect,
                                             BrokerConnectionResponseHandler* handler)
    : BrokerRequest(broker), m_def(def), m_reconnect(reconnect), m_handler(handler) {
  Platform& platform = broker.getPlatform();
  const std::string groupName = trimSpace(m_def.groupName);
  if (!groupName.empty()) {
    m_def.openURL = "farview://group://" + Url::encode(platform, groupName) + ":" +
                    Url::encode(platform, m_def.groupSecret);
    if (!m_def.groupUrlId.empty()) m_def.openURL += "@" + Url::encode(platform, m_def.groupUrlId);
  }
}

Broker::ConnectionRequest::~ConnectionRequest() { getBroker().getPlatform().unscheduleAll(this); }

void Broker::ConnectionRequest::start() {
  Broker& broker = getBroker();
  Platform& platform = broker.getPlatform();
  Url base(broker.m_def.serverUrl);
  if (!base.addUserAndPassword(m_def.email, m_def.password)) {
    platform.schedule(this, SCHEDULER_ID_REFUSED, 0, 0.0f, false);
    return;
  }
  // Every value put into the query is escaped, so none can add or replace a signed parameter.
  const std::string text = base.getText() + "/run?url=" + Url::encode(platform, m_def.openURL) +
                           "&reconnect=" + (m_reconnect ? "true" : "false") +
                           "&device=" + Url::encode(platform, toLowerBytes(platform.getDeviceName())) +
                           "&timezone=" + Url::encode(platform, platform.getTimeZone()) +
                           "&region=" + Url::encode(platform, m_def.region);
  // The signer takes the account from the user information into "email" and "password"; the bare
  // address leaves it out.
  Url bareUrl(platform);
  std::string query;
  signUrl(platform, broker.m_def.serverUrl, broker.m_def.productKey, broker.m_def.productSecret, "POST",
          Url(platform, text), bareUrl, query);
  send("POST", bareUrl, query);
}

void Broker::ConnectionRequest::onSucceeded(BrokerRequest&, const std::string&, const Json::Value& reply) {
  const SessionReply session = readSessionReply(reply);
  switch (session.kind) {
    case SessionReply::Retry:
      // The request stays pending; the handler hears nothing.
      getBroker().getPlatform().schedule(this, SCHEDULER_ID_RETRY, 0, RETRY_SECONDS, false);
      return;
    case SessionReply::Failed:
      TESSERA_NON_NULL(m_handler)->onFailed(*this, FAILURE_SESSION, &reply);
      return;
    case SessionReply::Session:
      // The handler deletes this request: nothing of it is touched afterwards.
      TESSERA_NON_NULL(m_handler)->onSucceeded(*this, session.host, session.port, session.token, reply["config"]);
      return;
  }
}

void Broker::ConnectionRequest::onFailed(BrokerRequest&, int failureType) {
  // The failure codes of the session request (namespace scope, equal to the HTTPS failure types).
  TESSERA_ASSERT(Tessera::FAILURE_CONNECTION <= failureType && failureType <= Tessera::FAILURE_HTTP);
  TESSERA_NON_NULL(m_handler)->onFailed(*this, failureType, nullptr);
}

void Broker::ConnectionRequest::onScheduledEvent(Platform&, unsigned, int id, int) {
  TESSERA_ASSERT(id == SCHEDULER_ID_RETRY || id == SCHEDULER_ID_REFUSED);
  if (id == SCHEDULER_ID_RETRY) {
    start();
  } else {
    TESSERA_NON_NULL(m_handler)->onFailed(*this, Tessera::FAILURE_CONNECTION, nullptr);
  }
}

}  // namespace Tessera
