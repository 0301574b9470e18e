/*
 * Makes one asynchronous URL load blocking. A fresh SyncUrlLoaderInternal creates and starts an
 * AsyncUrlLoader with itself as delegate, then waits on a condition variable until the completion
 * sets m_done or a time bound passes. It then cancels the loader, reads its state, body, status
 * and error, and destroys it before returning. m_done is the only state the two threads share.
 */
#include "binding/SyncUrlLoader.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "binding/AsyncUrlLoader.h"
#include "binding/PlatformiOS.h"
#include "engine/platform/Base.h"

// One synchronous load: its loader reports on the HTTPS worker thread, and the caller waits for that.
// Threads: `send` on the caller's thread; `asyncUrlLoaderDidComplete` on the worker thread.
// Locks: m_mutex guards m_done.
class SyncUrlLoaderInternal : private AsyncUrlLoaderDelegate {
 public:
  std::optional<std::string> send(const farview::device::UrlRequest& request,
                                  std::optional<SyncUrlLoaderResponse>* response, std::string* error,
                                  farview::device::HttpsClient& client) {
    TESSERA_ASSERT(!m_asyncUrlLoader);
    // Made first and started after, so that the completion finds the loader in place.
    m_asyncUrlLoader = std::unique_ptr<AsyncUrlLoader>(new AsyncUrlLoader(request, this, client, nullptr, false));
    m_asyncUrlLoader->start();

    // A missing, non-finite, zero or negative time-out becomes 60 s, and a large one is capped at
    // one day. For example, 5 s gives a wait bound of 2·5+1 = 11 s, and the fallback gives 121 s.
    const double timeout = std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0
                               ? std::min(request.timeoutSeconds, 24 * 3600.0)
                               : 60.0;
    const auto bound = std::chrono::duration<double>(2 * timeout + 1);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // The predicate covers a completion that came before the wait began, and spurious wakeups.
      m_condition.wait_for(lock, bound, [this] { return m_done; });
    }
    // Cancel runs on both paths, and only its result decides whether the error text is "timed
    // out".
    const bool timedOut = m_asyncUrlLoader->cancel();  // false once it has completed

    const int state = m_asyncUrlLoader->state();
    // Only these two states carry a received answer, so only they yield a body and a status. Any
    // other state yields none.
    const bool answered =
        state == AsyncUrlLoader::STATE_SUCCEEDED || state == AsyncUrlLoader::STATE_HTTP_FAILED;
    std::optional<std::string> data;
    if (answered) data = m_asyncUrlLoader->data();
    if (response != nullptr) {
      *response = answered ? std::optional<SyncUrlLoaderResponse>(m_asyncUrlLoader->httpStatusCode()) : std::nullopt;
    }
    if (error != nullptr) *error = timedOut ? "timed out" : m_asyncUrlLoader->error();
    // The loader is destroyed only after every read from it.
    m_asyncUrlLoader.reset();
    return data;
  }

 private:
  void asyncUrlLoaderDidComplete(AsyncUrlLoader& loader) override {
    TESSERA_ASSERT(&loader == m_asyncUrlLoader.get());
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_done is set under the lock before notifying, so the waiter cannot miss the wakeup between
    // checking the predicate and blocking.
    m_done = true;
    m_condition.notify_all();
  }

  std::unique_ptr<AsyncUrlLoader> m_asyncUrlLoader;
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_done = false;  // guarded by m_mutex
};

std::optional<std::string> SyncUrlLoader::send(const farview::device::UrlRequest& request,
                                               std::optional<SyncUrlLoaderResponse>* response, std::string* error) {
  return send(request, response, error, Tessera::PlatformiOS::instance().httpsClient());
}

std::optional<std::string> SyncUrlLoader::send(const farview::device::UrlRequest& request,
                                               std::optional<SyncUrlLoaderResponse>* response, std::string* error,
                                               farview::device::HttpsClient& client) {
  // A new internal object for each call, so m_done starts false and the assertion in send holds.
  SyncUrlLoaderInternal internal;
  return internal.send(request, response, error, client);
}
