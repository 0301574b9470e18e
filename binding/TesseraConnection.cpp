#include "binding/TesseraConnection.h"

#include "binding/PlatformiOS.h"
#include "binding/TesseraBroker.h"
#include "engine/broker/Broker.h"
#include "engine/platform/Base.h"
#include "engine/session/client.h"

namespace {

// The region of the next connection made successfully; "" for none. Main thread only.
std::string& classRegion() {
  static std::string region;
  return region;
}

// Fills the engine's definition from the application's. False, with a log line for each, when a codec
// is not supported; the class-wide region then stays for the next connection.
bool connectionDefFromObjC(const TesseraConnectionDef& def, Tessera::ConnectionDef& engineDef) {
  Tessera::PlatformiOS& platform = Tessera::PlatformiOS::instance();
  bool supported = true;
  if (def.audioCodec && *def.audioCodec != "AACP" && *def.audioCodec != "OPUS") {
    platform.log("Unsupported audio codec: '%s'", def.audioCodec->c_str());
    supported = false;
  }
  if (def.videoCodec && *def.videoCodec != "AVC1" && *def.videoCodec != "THER") {
    platform.log("Unsupported video codec: '%s'", def.videoCodec->c_str());
    return false;
  }
  if (!supported) return false;

  std::string& region = classRegion();
  engineDef.email = def.email;
  engineDef.password = def.password;
  engineDef.groupName = def.groupName;
  engineDef.groupSecret = def.groupSecret;
  engineDef.groupUrlId = def.groupUrlId;
  engineDef.openURL = def.openURLString;
  engineDef.region = region.empty() ? "auto" : region;
  engineDef.hostDisplayWidth = def.hostDisplayWidth;
  engineDef.hostDisplayHeight = def.hostDisplayHeight;
  engineDef.attemptToReconnectSessions = def.attemptToReconnectSessions;
  engineDef.ssl = def.ssl;
  engineDef.audioCodec = def.audioCodec.value_or("AACP");
  engineDef.videoCodec = def.videoCodec.value_or("AVC1");
  // The session's TLS trusts what the platform's HTTPS trusts.
  engineDef.caFile = platform.settings().caFile;
  engineDef.serverSilenceLimit = def.serverSilenceSeconds;
  // The region was for this connection only.
  region.clear();
  return true;
}

}  // namespace

TesseraConnectionPrivateData::TesseraConnectionPrivateData(std::shared_ptr<TesseraBroker> owningBroker,
                                                           const Tessera::ConnectionDef& def)
    : broker(std::move(owningBroker)), connection(broker->cppBroker(), def) {}

std::shared_ptr<TesseraConnection> TesseraConnection::connectionThroughBroker(
    const std::shared_ptr<TesseraBroker>& broker, const TesseraConnectionDef* def) {
  if (!broker || def == nullptr) return nullptr;
  std::shared_ptr<TesseraConnection> connection(new TesseraConnection);
  if (!connection->initThroughBroker(broker, *def)) return nullptr;
  return connection;
}

bool TesseraConnection::initThroughBroker(const std::shared_ptr<TesseraBroker>& broker,
                                          const TesseraConnectionDef& given) {
  TESSERA_ASSERT(!_private);
  // The definition is read once, here.
  const TesseraConnectionDef def = given;
  TESSERA_NON_NULL(broker->d());
  Tessera::ConnectionDef engineDef(&Tessera::PlatformiOS::instance());
  if (!connectionDefFromObjC(def, engineDef)) return false;

  // The record: the engine connection (a copy of the definition, and its session client) with itself
  // as its first listener; a view controller that attaches the connection later comes after it.
  _private = std::make_unique<TesseraConnectionPrivateData>(broker, engineDef);
  _private->connection.owner = this;
  _private->connection.addListener(_private->connection);

  _private->delegateProxy = TesseraConnectionDelegateProxy::create();
  _private->delegateProxy->setOwner(weak_from_this());
  // The delegate comes last: nothing reaches it before the connection is whole.
  _private->delegateProxy->setRealTesseraConnectionDelegate(def.delegate);
  return true;
}

TesseraConnection::~TesseraConnection() {
  if (!_private) return;
  // The delegate hears of the disconnection while the connection is still whole (by reference only:
  // nothing can keep a connection that is being destroyed).
  if (_private->connection.isConnected()) disconnect();
  // Then the proxy goes, so nothing more reaches the delegate; the engine connection stops listening to
  // itself and goes with its session client ("stop" when connected), and the broker is let go last.
  _private->delegateProxy.reset();
  _private->connection.removeListener(_private->connection);
  _private.reset();
}

bool TesseraConnection::connect() { return cppConnection().connect(); }

void TesseraConnection::disconnect() { cppConnection().disconnect(); }

bool TesseraConnection::connecting() const { return cppConnection().isRequesting(); }

bool TesseraConnection::connected() const { return cppConnection().isConnected(); }

bool TesseraConnection::alive() const { return client_is_server_alive(cppConnection().getClient()); }

int TesseraConnection::hostDisplayWidth() const { return client_host_display_width(cppConnection().getClient()); }

int TesseraConnection::hostDisplayHeight() const { return client_host_display_height(cppConnection().getClient()); }

uint64_t TesseraConnection::lastAudioPacketTimestampInMicroseconds() const {
  return client_last_audio_ts(cppConnection().getClient());
}

uint64_t TesseraConnection::lastAudioPacketSteadyMicroseconds() const {
  return client_last_audio_steady_us(cppConnection().getClient());
}

std::string TesseraConnection::stopURL() const {
  Tessera::ConnectioniOS& connection = cppConnection();
  return connection.getBroker().stopUrl(connection).getText();
}

void TesseraConnection::setRegion(const std::string& region) { classRegion() = region; }
