/*
 * Keeps one stop address for the whole process in a function-local static and fetches it with a
 * blocking GET. store replaces the held value, and app_send_stop_url reads it and returns at once
 * when none was ever stored.
 */
#include "app/session/StopAddress.h"

#include "binding/SyncUrlLoader.h"
#include "device/net/UrlRequest.h"

namespace {

// Built on first use, so store or stored may run before other statics of the program are ready.
std::optional<std::string>& storedAddress() {
  static std::optional<std::string> address;
  return address;
}

}  // namespace

void StopAddress::store(const std::string& address) { storedAddress() = address; }

const std::optional<std::string>& StopAddress::stored() { return storedAddress(); }

void app_send_stop_url(double timeoutSeconds) {
  const std::optional<std::string>& address = StopAddress::stored();
  if (!address) return;
  farview::device::UrlRequest request;
  request.url = *address;
  request.method = "GET";
  // The time-out bounds the whole fetch, not only each wait for the next byte.
  request.timeoutSeconds = timeoutSeconds;
  request.wholeTimeoutSeconds = timeoutSeconds;
  SyncUrlLoader::send(request, nullptr, nullptr);
}
