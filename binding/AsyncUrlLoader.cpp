/*
 * Keeps a loader's state and results in a shared Core that the HTTPS callback holds only through a
 * weak pointer. start gives the client a callback that either runs complete on the worker (null
 * loop) or posts it to the main loop. complete enters the final state under Core's mutex only
 * while the state is still STATE_LOADING, then calls the delegate outside the lock. cancel, which
 * the destructor also calls, can move a loading state to STATE_CANCELLED first; a later complete
 * then returns at its state check.
 */
#include "binding/AsyncUrlLoader.h"

#include <mutex>
#include <string>

#include "binding/PlatformiOS.h"
#include "device/runloop/MainLoop.h"
#include "engine/platform/Base.h"

using farview::device::UrlResponse;

struct AsyncUrlLoader::Core {
  std::mutex mutex;
  int state = STATE_LOADING;  // guarded by mutex, like the fields below
  std::string data;
  std::string error;
  int httpStatusCode = 0;
  AsyncUrlLoader* owner = nullptr;  // null once the loader is gone
};

AsyncUrlLoader::AsyncUrlLoader(const farview::device::UrlRequest& request, AsyncUrlLoaderDelegate* delegate)
    : AsyncUrlLoader(request, delegate, Tessera::PlatformiOS::instance().httpsClient(),
                     &Tessera::PlatformiOS::instance().mainLoop(), true) {}

AsyncUrlLoader::AsyncUrlLoader(const farview::device::UrlRequest& request, AsyncUrlLoaderDelegate* delegate,
                               farview::device::HttpsClient& client, farview::device::MainLoop& loop)
    : AsyncUrlLoader(request, delegate, client, &loop, true) {}

AsyncUrlLoader::AsyncUrlLoader(const farview::device::UrlRequest& request, AsyncUrlLoaderDelegate* delegate,
                               farview::device::HttpsClient& client, farview::device::MainLoop* loop,
                               bool startImmediately)
    : m_request(request), m_delegate(delegate), m_client(client), m_loop(loop), m_core(std::make_shared<Core>()) {
  m_core->owner = this;
  if (startImmediately) start();
}

void AsyncUrlLoader::start() {
  TESSERA_ASSERT(!m_transfer);
  std::weak_ptr<Core> weakCore = m_core;
  AsyncUrlLoaderDelegate* delegate = m_delegate;
  farview::device::MainLoop* loop = m_loop;
  // The callback captures copies of the pointers and never `this`, so it does not depend on the
  // loader still existing.
  m_transfer = m_client.start(m_request, [weakCore, delegate, loop](UrlResponse response) {
    // The lock fails once the loader and every posted completion have released the Core; the
    // response is then dropped.
    std::shared_ptr<Core> core = weakCore.lock();
    if (!core) return;
    if (loop == nullptr) {
      complete(core, delegate, response);
    } else {
      // The posted closure holds the Core strongly. If the loader is destroyed before it runs, the
      // destructor's cancel has already set STATE_CANCELLED, so complete returns early.
      loop->post([core, delegate, response = std::move(response)] { complete(core, delegate, response); });
    }
  });
}

AsyncUrlLoader::~AsyncUrlLoader() {
  cancel();
  if (m_transfer) m_transfer->cancel();  // also waits for a completion that is running on the worker
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_core->owner = nullptr;
}

bool AsyncUrlLoader::cancel() {
  if (!atomicTransitionFromState(STATE_LOADING, STATE_CANCELLED)) return false;
  if (m_transfer) m_transfer->cancel();
  return true;
}

bool AsyncUrlLoader::atomicTransitionFromState(int from, int to) {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  if (m_core->state != from) return false;
  m_core->state = to;
  return true;
}

int AsyncUrlLoader::state() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_core->state;
}

const std::string& AsyncUrlLoader::data() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_core->data;
}

std::string AsyncUrlLoader::error() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  switch (m_core->state) {
    case STATE_CONNECTION_FAILED:
      // The transport's own text when it gave one, otherwise a generic phrase.
      return m_core->error.empty() ? std::string("the connection failed") : m_core->error;
    case STATE_AUTHENTICATION_REFUSED:
      return "the server answered HTTP status " + std::to_string(m_core->httpStatusCode) +
             " asking for a user name and password (those sent, if any, were refused)";
    case STATE_HTTP_FAILED:
      return "the server answered HTTP status " + std::to_string(m_core->httpStatusCode);
    case STATE_CANCELLED:
      return "cancelled";
    default:
      return {};
  }
}

int AsyncUrlLoader::httpStatusCode() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_core->httpStatusCode;
}

void AsyncUrlLoader::complete(const std::shared_ptr<Core>& core, AsyncUrlLoaderDelegate* delegate,
                              const UrlResponse& response) {
  // The Failed outcome keeps this default of STATE_CONNECTION_FAILED.
  int state = AsyncUrlLoader::STATE_CONNECTION_FAILED;
  switch (response.outcome) {
    case UrlResponse::Outcome::Finished:
      // Only status 200 counts as success; a finished 204 or 404 becomes STATE_HTTP_FAILED.
      state = response.status == 200 ? AsyncUrlLoader::STATE_SUCCEEDED : AsyncUrlLoader::STATE_HTTP_FAILED;
      break;
    case UrlResponse::Outcome::AuthenticationRequired:
      state = AsyncUrlLoader::STATE_AUTHENTICATION_REFUSED;
      break;
    case UrlResponse::Outcome::Failed:
      break;
  }
  AsyncUrlLoader* owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->state != AsyncUrlLoader::STATE_LOADING) return;  // cancelled first
    core->state = state;
    core->httpStatusCode = response.status;
    core->data = response.body;
    core->error = response.error;
    owner = core->owner;
  }
  // Called after the lock is released, so a delegate that destroys the loader can take the mutex
  // again in the destructor without deadlocking.
  if (owner != nullptr && delegate != nullptr) delegate->asyncUrlLoaderDidComplete(*owner);
}
