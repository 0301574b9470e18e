#include "binding/ConnectioniOS.h"

#include "binding/ConvertToNSDictionary.h"
#include "binding/TesseraConnection.h"
#include "engine/broker/ConnectionDef.h"
#include "engine/platform/Base.h"

namespace Tessera {
namespace {

// An object (or null, which gives an empty object) converted for the application; nothing for any
// other value.
Json::Value converted(const Json::Value* value) {
  if (value == nullptr || !(value->isNull() || value->isObject())) return Json::Value();
  return convertToNSDictionary(*value);
}

TesseraConnectionDelegateProxy& proxyOf(TesseraConnection& connection) {
  return *TESSERA_NON_NULL(TESSERA_NON_NULL(connection.d())->delegateProxy.get());
}

}  // namespace

void ConnectioniOS::onConnectionLoginSucceeded(Connection&, const Json::Value& config) {
  TesseraConnection& connection = *TESSERA_NON_NULL(owner);
  proxyOf(connection).tesseraConnectionLoginDidSucceed(connection, converted(&config));
}

void ConnectioniOS::onConnectionFailed(Connection&, int error, const Json::Value* response) {
  TesseraConnection& connection = *TESSERA_NON_NULL(owner);
  const bool passedOn = error == FAILURE_AUTHENTICATION || error == FAILURE_HTTP || error == FAILURE_SESSION;
  proxyOf(connection).tesseraConnectionDidFail(connection, passedOn ? error : FAILURE_CONNECTION, converted(response));
}

void ConnectioniOS::onConnectionDisconnected(Connection&) {
  TesseraConnection& connection = *TESSERA_NON_NULL(owner);
  proxyOf(connection).tesseraConnectionDidDisconnect(connection);
}

}  // namespace Tessera
