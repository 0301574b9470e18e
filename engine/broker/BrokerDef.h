#pragma once
// The broker's definition: the platform, the product's key and secret, and the broker's base address.
// Threads: a plain record, used on the main thread.

#include <string>

#include "engine/broker/Url.h"

namespace Tessera {

class Platform;

struct BrokerDef {
  explicit BrokerDef(Platform* platform) : platform(platform), serverUrl(*platform) {}

  Platform* platform;
  std::string productKey;     // sent as "key"
  std::string productSecret;  // the HMAC key of the signatures; never sent, never logged
  Url serverUrl;              // the broker's base address
};

}  // namespace Tessera
