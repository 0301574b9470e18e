#include "binding/TesseraBroker.h"

#include <boost/algorithm/string/predicate.hpp>

#include "binding/PlatformiOS.h"
#include "engine/broker/Url.h"
#include "engine/platform/Base.h"

std::shared_ptr<TesseraBroker> TesseraBroker::brokerWithDef(const TesseraBrokerDef* def) {
  if (def == nullptr) return nullptr;
  std::shared_ptr<TesseraBroker> broker(new TesseraBroker);
  broker->initWithDef(*def);
  return broker;
}

void TesseraBroker::initWithDef(const TesseraBrokerDef& given) {
  // The definition is read once, here.
  const TesseraBrokerDef def = given;
  Tessera::PlatformiOS& platform = Tessera::PlatformiOS::instance();
  Tessera::BrokerDef engineDef(&platform);
  engineDef.productKey = def.productKey;
  engineDef.productSecret = def.productSecret;
  engineDef.serverUrl = def.serverURL;

  // The record: no proxy yet, the use-UDID flag off, the engine broker (a copy of the definition),
  // listening to itself.
  _private = std::make_unique<TesseraBrokerPrivateData>(engineDef);
  _private->broker.owner = this;
  _private->broker.addListener(_private->broker.listener());

  _private->delegateProxy = TesseraBrokerDelegateProxy::create();
  _private->delegateProxy->setOwner(weak_from_this());
  // The delegate comes last: nothing reaches it before the broker is whole.
  _private->delegateProxy->setRealTesseraBrokerDelegate(def.delegate);
}

TesseraBroker::~TesseraBroker() {
  if (!_private) return;
  // The proxy goes first, so nothing of this broker reaches the delegate any more; then the engine
  // broker stops listening to itself; then it goes, with a registration under way (silently). It
  // asserts that no session request outlives it.
  _private->delegateProxy.reset();
  _private->broker.removeListener(_private->broker.listener());
  _private.reset();
}

void TesseraBroker::registerDevice() { cppBroker().registerDevice(TESSERA_NON_NULL(_private.get())->useUdid); }

std::string TesseraBroker::uid() { return cppBroker().uid(); }

bool TesseraBroker::isDeviceRegistered() { return cppBroker().isDeviceRegistered(); }

bool TesseraBroker::useUDIDWhenRegisteringDevice() const { return TESSERA_NON_NULL(_private.get())->useUdid; }

void TesseraBroker::setUseUDIDWhenRegisteringDevice(bool useUdid) { TESSERA_NON_NULL(_private.get())->useUdid = useUdid; }

farview::device::UrlRequest TesseraBroker::signURL(const std::string& url, const std::string& method,
                                                   const std::string& server, const std::string& key,
                                                   const std::string& secret) {
  Tessera::PlatformiOS& platform = Tessera::PlatformiOS::instance();
  const bool isGet = method.empty() || boost::algorithm::iequals(method, "get");
  const bool isPost = boost::algorithm::iequals(method, "post");
  // Any other method is a programming error.
  if (!isGet && !isPost) TESSERA_ASSERT(false);

  // A request without a method is a GET, and is signed as one: a signature over an empty method
  // would never verify.
  Tessera::Url bare(platform);
  std::string query;
  Tessera::Broker::signUrl(platform, Tessera::Url(platform, server), key, secret, isGet ? "GET" : method,
                           Tessera::Url(platform, url), bare, query);

  farview::device::UrlRequest request;
  if (isGet) {
    request.url = bare.getText() + "?" + query;
    request.method = "GET";
  } else {
    request.url = bare.getText();
    request.method = "POST";
    request.body = query;
    request.addHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    request.addHeader("Content-Length", std::to_string(query.size()));
  }
  request.useProtocolCachePolicy = true;
  request.timeoutSeconds = 5.0;
  return request;
}
