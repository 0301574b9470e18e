/*
 * Base of the broker's requests. Each object is listed in the broker's live requests from
 * construction to destruction. It owns at most one HTTPS exchange, in `m_httpsRequest`. The
 * exchange's success or failure is handed to the subclass's `onSucceeded` or `onFailed`. The
 * exchange is deleted before either callback runs, so a callback may send again or delete this
 * request.
 */
#include "engine/broker/BrokerRequest.h"

#include <algorithm>

#include "engine/broker/Broker.h"
#include "engine/broker/BrokerReply.h"
#include "engine/broker/HttpsRequest.h"
#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"

namespace Tessera {
namespace {

constexpr float REQUEST_TIMEOUT_SECONDS = 5.0f;

}  // namespace

BrokerRequest::BrokerRequest(Broker& broker) : m_broker(broker) {
  // Catches the same object being listed twice.
  TESSERA_ASSERT(std::find(m_broker.m_requests.begin(), m_broker.m_requests.end(), this) ==
                 m_broker.m_requests.end());
  m_broker.m_requests.push_back(this);
}

BrokerRequest::~BrokerRequest() {
  // Deleting the exchange under way cancels it, so no HTTPS callback reaches a destroyed request.
  delete m_httpsRequest;
  m_httpsRequest = nullptr;
  const auto iter = std::find(m_broker.m_requests.begin(), m_broker.m_requests.end(), this);
  TESSERA_ASSERT(iter != m_broker.m_requests.end());
  m_broker.m_requests.erase(iter);
}

void BrokerRequest::send(const std::string& method, const Url& url, const std::string& body) {
  // Only one exchange at a time; `send` with one still pending trips this.
  TESSERA_ASSERT(!m_httpsRequest);
  m_httpsRequest = new HttpsRequest(m_broker.getPlatform(), url, body, this);
  m_httpsRequest->setMethod(method);
  m_httpsRequest->setCaching(true);
  m_httpsRequest->setTimeout(REQUEST_TIMEOUT_SECONDS);
  m_httpsRequest->addHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  // The length is the body's byte count.
  m_httpsRequest->addHeader("Content-Length", std::to_string(body.size()));
  // Replies are JSON, whatever this says.
  m_httpsRequest->addHeader("Accept", "application/xml");
  // Taken just before sending, for the elapsed-time log line on success.
  m_startTime = m_broker.getPlatform().getTime();
  m_httpsRequest->send();
}

void BrokerRequest::onHttpsRequestSucceeded(HttpsRequest& request, const char* data, int length) {
  TESSERA_ASSERT(&request == m_httpsRequest);
  // A negative length counts as empty; the bytes are copied before the exchange that owns them is
  // deleted.
  const std::string body(data, static_cast<std::size_t>(std::max(length, 0)));
  delete m_httpsRequest;
  m_httpsRequest = nullptr;
  const Json::Value reply = parseBrokerReply(body);
  // Only the time: a session reply carries a login token.
  m_broker.getPlatform().log("Broker returned in %fs", m_broker.getPlatform().getTime() - m_startTime);
  // onSucceeded may delete this request: nothing of it is touched afterwards.
  onSucceeded(*this, body, reply);
}

void BrokerRequest::onHttpsRequestFailed(HttpsRequest& request, int failureType) {
  TESSERA_ASSERT(&request == m_httpsRequest);
  delete m_httpsRequest;
  m_httpsRequest = nullptr;
  // The HTTPS failure type is passed on unchanged; as on success, nothing of this object is used
  // after the call.
  onFailed(*this, failureType);
}

}  // namespace Tessera
