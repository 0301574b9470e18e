#pragma once
// A blocking HTTPS load, for the one fetch the application makes at termination. It waits on its own
// completion path with a bounded wait and runs no main-loop work meanwhile, so no timer or posted call
// can run after the application released its objects.
// Threads: any thread may call `send`; it blocks that thread until the load ends or the wait bound
// passes (twice the request's time-out, plus one second).

#include <optional>
#include <string>

#include "device/net/UrlRequest.h"

namespace farview::device {
class HttpsClient;
}

class SyncUrlLoaderResponse {
 public:
  explicit SyncUrlLoaderResponse(int statusCode) : m_statusCode(statusCode) {}
  int statusCode() const { return m_statusCode; }

 private:
  int m_statusCode;
};

class SyncUrlLoader {
 public:
  // The body when a response arrived (status 200 or any other), else none. `response` (when given)
  // receives the status of a response that arrived, else none; `error` (when given) what went wrong in
  // words (the transport's, the HTTP status of any answer but 200, "timed out"), or "" when the load
  // succeeded. Loads through the platform's HTTPS client.
  static std::optional<std::string> send(const farview::device::UrlRequest& request,
                                         std::optional<SyncUrlLoaderResponse>* response, std::string* error);
  static std::optional<std::string> send(const farview::device::UrlRequest& request,
                                         std::optional<SyncUrlLoaderResponse>* response, std::string* error,
                                         farview::device::HttpsClient& client);
};
