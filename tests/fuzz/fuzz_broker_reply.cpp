// Broker reply bodies: parsing, member reading and the session reply's checks never crash; a UID that
// is taken has 36 bytes, all of them UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/text/Utf8.h"
#include "engine/broker/BrokerReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json::Value reply = Tessera::parseBrokerReply(std::string(reinterpret_cast<const char*>(data), size));
  std::string uid;
  if (Tessera::readRegistrationUid(reply, uid) && (uid.size() != 36 || !farview::device::isValidUtf8(uid))) {
    __builtin_trap();
  }
  const Tessera::SessionReply session = Tessera::readSessionReply(reply);
  if (session.kind == Tessera::SessionReply::Session && (session.port < 1 || session.port > 65535)) __builtin_trap();
  return 0;
}
