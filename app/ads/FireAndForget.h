#pragma once
// GET requests whose answers nobody reads (metrics). Each request is owned here until it is done; the
// end of this object cancels those still running.
// Threads: main thread; the HTTPS worker posts each completion to the main loop, which drops the
// request there (held weakly: a completion after this object's end does nothing).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace farview::device {
class HttpsClient;
class MainLoop;
}  // namespace farview::device

class FireAndForget {
 public:
  // `https` null: nothing is sent.
  FireAndForget(farview::device::HttpsClient* https, farview::device::MainLoop& loop);
  ~FireAndForget();
  FireAndForget(const FireAndForget&) = delete;
  FireAndForget& operator=(const FireAndForget&) = delete;

  void get(const std::string& url);
  std::size_t inFlight() const;

 private:
  struct Requests;
  farview::device::HttpsClient* const m_https;
  farview::device::MainLoop& m_loop;
  std::shared_ptr<Requests> m_requests;
};
