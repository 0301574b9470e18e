#pragma once
// Loads one HTTPS request and tells its delegate once how it ended. Loading starts when the loader is
// made. Every final state is entered from STATE_LOADING by compare-and-set under the loader's lock, so
// the delegate hears of a loader at most once, and never after `cancel` succeeded or the loader was
// destroyed.
// Threads: made, used and destroyed on the main thread; the delegate is called there, from a call
// that the HTTPS worker posts to the main loop. (SyncUrlLoader alone has the delegate called on the
// worker thread.) The loader may be destroyed inside its delegate's call.
// Locks: Core::mutex guards the state and the results.

#include <memory>
#include <string>

#include "device/net/HttpsClient.h"
#include "device/net/UrlRequest.h"

namespace farview::device {
class MainLoop;
}

class AsyncUrlLoader;

class AsyncUrlLoaderDelegate {
 public:
  virtual void asyncUrlLoaderDidComplete(AsyncUrlLoader& loader) = 0;

 protected:
  ~AsyncUrlLoaderDelegate() = default;
};

class AsyncUrlLoader {
 public:
  static constexpr int STATE_LOADING = 0;
  static constexpr int STATE_SUCCEEDED = 1;               // finished with HTTP status 200
  static constexpr int STATE_CANCELLED = 2;               // cancelled by its owner
  static constexpr int STATE_CONNECTION_FAILED = 3;       // transport, TLS, redirect or time-out failure
  static constexpr int STATE_AUTHENTICATION_REFUSED = 4;  // the server asked for a user name and password
  static constexpr int STATE_HTTP_FAILED = 5;             // finished with another HTTP status

  // Loads through the platform's HTTPS client; the outcome is posted to the platform's main loop.
  AsyncUrlLoader(const farview::device::UrlRequest& request, AsyncUrlLoaderDelegate* delegate);
  AsyncUrlLoader(const farview::device::UrlRequest& request, AsyncUrlLoaderDelegate* delegate,
                 farview::device::HttpsClient& client, farview::device::MainLoop& loop);
  // Cancels a load that is still running.
  ~AsyncUrlLoader();
  AsyncUrlLoader(const AsyncUrlLoader&) = delete;
  AsyncUrlLoader& operator=(const AsyncUrlLoader&) = delete;

  // STATE_LOADING becomes STATE_CANCELLED: true, and the delegate is not told. Otherwise false.
  bool cancel();
  bool atomicTransitionFromState(int from, int to);

  const farview::device::UrlRequest& request() const { return m_request; }
  AsyncUrlLoaderDelegate* delegate() const { return m_delegate; }
  int state() const;
  // The body of the last response received; complete once the loader has completed.
  const std::string& data() const;
  // What went wrong, in words, once the loader has failed: the transport's words
  // (STATE_CONNECTION_FAILED), the HTTP status the server answered (STATE_HTTP_FAILED,
  // STATE_AUTHENTICATION_REFUSED) or "cancelled"; empty otherwise.
  std::string error() const;
  int httpStatusCode() const;
  bool completed() const { return state() != STATE_LOADING; }
  bool succeeded() const { return state() == STATE_SUCCEEDED; }
  bool failed() const { return completed() && !succeeded(); }

 private:
  friend class SyncUrlLoaderInternal;
  struct Core;

  // The completion: enters the final state and, when this call entered it, tells the delegate.
  // Touches nothing of the loader after the delegate returns, since the delegate may destroy it.
  static void complete(const std::shared_ptr<Core>& core, AsyncUrlLoaderDelegate* delegate,
                       const farview::device::UrlResponse& response);

  // With a null loop the delegate is called on the worker thread. Without `startImmediately` the
  // load begins at `start`.
  AsyncUrlLoader(const farview::device::UrlRequest& request, AsyncUrlLoaderDelegate* delegate,
                 farview::device::HttpsClient& client, farview::device::MainLoop* loop, bool startImmediately);
  void start();

  const farview::device::UrlRequest m_request;
  AsyncUrlLoaderDelegate* const m_delegate;
  farview::device::HttpsClient& m_client;
  farview::device::MainLoop* const m_loop;
  std::shared_ptr<Core> m_core;  // shared with the completion that is on its way
  std::shared_ptr<farview::device::HttpsClient::Transfer> m_transfer;
};
