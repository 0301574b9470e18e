#pragma once
// HTTPS on libcurl: one worker thread runs every transfer of this client through one multi handle.
// Only https is spoken; the server's certificate chain and host name are always verified (against the
// given CA file, or the system's trusted CAs); redirects are followed only to https and at most
// `maxRedirects` times; each redirect response starts the body afresh. Two time-outs end a transfer:
// the request's idle time-out (the longest time without any progress) and the bound on the whole
// exchange, from its start to its last byte (the request's own, else the client's exchange limit), so
// that a peer that sends one byte now and then cannot hold a transfer for ever.
// Threads: start and Transfer::cancel from any thread; completions run on the worker thread.
// Locks: m_mutex guards the command queue and the stop flag; each transfer's own mutex guards its
// completion, so a cancel and a completion in flight cannot both win.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/net/UrlRequest.h"

namespace farview::device {

struct UrlResponse {
  enum class Outcome {
    Finished,                // a final response arrived: `status` and `body` hold it
    Failed,                  // transport, TLS, redirect or time-out failure: `error` says which
    AuthenticationRequired,  // the server asked for a user name and password (401 with a Basic challenge)
  };
  Outcome outcome = Outcome::Failed;
  int status = 0;
  std::string body;
  std::string error;
};

class HttpsClient {
 public:
  static constexpr double kDefaultExchangeLimitSeconds = 30;
  // The start of the error text of a transfer that reached its whole bound (it goes on " N s").
  static constexpr const char* kWholeTimeoutError = "timed out: the whole exchange took longer than";

  struct Settings {
    std::string caFile;    // PEM file of the CAs to trust; empty: the system's trusted CAs
    int maxRedirects = 5;
    std::size_t maxBodyBytes = 16u << 20;  // a longer body fails the transfer
    // The bound on a whole exchange whose request gives none (seconds; not finite or not above 0:
    // the default).
    double exchangeLimitSeconds = kDefaultExchangeLimitSeconds;
  };

  // One transfer. `cancel` may be called from any thread except inside the completion: once it
  // returns, the completion never runs (a completion already running is waited for). A transfer may
  // outlive its client.
  class Transfer {
   public:
    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    void cancel();

   private:
    friend class HttpsClient;
    struct Work;
    // Runs the completion unless cancelled; on the worker thread.
    void finish(UrlResponse response);

    std::mutex m_mutex;
    std::function<void(UrlResponse)> m_done;  // guarded by m_mutex; empty once run or cancelled
    std::atomic<bool> m_cancelled{false};     // set by cancel, polled by the worker
    std::unique_ptr<Work> m_work;             // the worker thread's alone
  };

  HttpsClient();
  explicit HttpsClient(Settings settings);
  // Stops the worker; transfers still running end without their completion.
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Starts `request` on the worker. `done` runs exactly once on the worker thread (never inside
  // `start`), unless the transfer is cancelled first. `done` must be short and must not cancel.
  std::shared_ptr<Transfer> start(const UrlRequest& request, std::function<void(UrlResponse)> done);

  const Settings& settings() const { return m_settings; }

 private:
  struct Command {
    bool add;
    std::shared_ptr<Transfer> transfer;
  };
  struct Worker;

  void enqueue(Command command);
  void run();

  const Settings m_settings;
  std::unique_ptr<Worker> m_worker;  // the multi handle and the running transfers: the worker's alone
  std::mutex m_mutex;
  std::deque<Command> m_commands;  // guarded by m_mutex
  bool m_stopping = false;         // guarded by m_mutex
  std::thread m_thread;
};

}  // namespace farview::device
