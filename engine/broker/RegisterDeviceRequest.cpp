/*
 * Builds, signs and posts the device-registration request and handles its single outcome. Success
 * and failure both call finish first, which deletes the request and clears the broker's pointer.
 * They then work only through the returned broker reference. A valid uid is stored with the
 * platform under the broker's server URL before the listeners hear of success.
 */
#include "engine/broker/RegisterDeviceRequest.h"

#include "engine/broker/BrokerReply.h"
#include "engine/broker/Text.h"
#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"

namespace Tessera {

Broker::RegisterDeviceRequest::RegisterDeviceRequest(Broker& broker, bool useUdid)
    : BrokerRequest(broker), m_useUdid(useUdid) {}

void Broker::RegisterDeviceRequest::start() {
  Broker& broker = getBroker();
  Platform& platform = broker.getPlatform();
  // Every value put into the query is escaped, so none can add or replace a signed parameter.
  std::string text = broker.m_def.serverUrl.getText() + "/register?device=" +
                     Url::encode(platform, toLowerBytes(platform.getDeviceName()));
  // The signer sorts parameters by key, so their order here does not change the signature.
  if (m_useUdid) text += "&udid=" + Url::encode(platform, platform.getUdid());

  Url bareUrl(platform);
  std::string query;
  signUrl(platform, broker.m_def.serverUrl, broker.m_def.productKey, broker.m_def.productSecret, "POST",
          Url(platform, text), bareUrl, query);
  send("POST", bareUrl, query);
}

Broker& Broker::RegisterDeviceRequest::finish() {
  Broker& broker = getBroker();
  TESSERA_ASSERT(broker.m_registerDeviceRequest == this);
  // No member may be read after this; the broker was taken into a local beforehand.
  delete this;
  // From here on a listener may register again.
  broker.m_registerDeviceRequest = nullptr;
  return broker;
}

void Broker::RegisterDeviceRequest::onSucceeded(BrokerRequest&, const std::string&, const Json::Value& reply) {
  Broker& broker = finish();
  std::string uid;
  if (readRegistrationUid(reply, uid)) {
    broker.getPlatform().setUid(broker.m_def.serverUrl, uid);
    broker.notifyRegisterDeviceSucceeded(uid);
  } else {
    broker.notifyRegisterDeviceFailed();
  }
}

// The failure type is ignored, so every transport failure counts as a registration failure.
void Broker::RegisterDeviceRequest::onFailed(BrokerRequest&, int) { finish().notifyRegisterDeviceFailed(); }

}  // namespace Tessera
