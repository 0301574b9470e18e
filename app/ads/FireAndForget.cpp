/*
 * Sends GET requests whose answers are ignored and keeps each running transfer so it can be
 * cancelled. The ids and the running map live in a shared record that completion callbacks reach
 * through a weak pointer, so a completion after destruction touches nothing.
 */
#include "app/ads/FireAndForget.h"

#include "device/net/HttpsClient.h"
#include "device/runloop/MainLoop.h"

struct FireAndForget::Requests {
  std::uint64_t next = 0;
  // Entries are keyed by a rising id, so every request has its own entry.
  std::map<std::uint64_t, std::shared_ptr<farview::device::HttpsClient::Transfer>> running;  // main thread
};

FireAndForget::FireAndForget(farview::device::HttpsClient* https, farview::device::MainLoop& loop)
    : m_https(https), m_loop(loop), m_requests(std::make_shared<Requests>()) {}

FireAndForget::~FireAndForget() {
  // Destruction cancels every transfer still running.
  for (auto& [id, transfer] : m_requests->running) transfer->cancel();
}

void FireAndForget::get(const std::string& url) {
  // With no HTTPS client, nothing is sent or tracked.
  if (m_https == nullptr) return;
  farview::device::UrlRequest request;
  request.url = url;
  request.timeoutSeconds = 30;
  const std::uint64_t id = m_requests->next++;
  std::weak_ptr<Requests> weak = m_requests;
  farview::device::MainLoop* loop = &m_loop;
  m_requests->running[id] = m_https->start(request, [weak, loop, id](farview::device::UrlResponse) {
    // The finished transfer's entry is erased on the main loop, where the map is kept.
    loop->post([weak, id] {
      if (auto requests = weak.lock()) requests->running.erase(id);
    });
  });
}

std::size_t FireAndForget::inFlight() const { return m_requests->running.size(); }
