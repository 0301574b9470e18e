/*
 * Runs HTTPS requests on libcurl from one worker thread that owns a multi handle. start packs the
 * request into a Transfer's Work and queues an add command. run swaps the queue out under m_mutex,
 * builds each easy handle with Work::setUp, and drives curl_multi_perform. It turns finished
 * handles into UrlResponses through Work::result and applies the idle and whole-exchange time-outs
 * itself, from the times the callbacks record. Completions reach callers through Transfer::finish,
 * which shares the transfer's mutex with cancel; the destructor raises m_stopping, wakes the poll
 * and joins the worker.
 */
#include "device/net/HttpsClient.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace farview::device {
namespace {

using SteadyClock = std::chrono::steady_clock;

// curl_global_init must run before handles are made; call_once makes it run once however many
// clients are built, on whatever threads.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An HTTP token: one or more letters, digits or listed symbols, so a method or field name cannot
// carry spaces, colons or line breaks.
bool isToken(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    if (!ok || c == 0) return false;
  }
  return true;
}

// Rejects CR, LF and NUL, so a value cannot end its header line and start another.
bool isFieldValue(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == 0; });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

// The worker's record of one running transfer.
struct HttpsClient::Transfer::Work {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  UrlRequest request;
  // Copied from the client's settings by start; onBody fails the transfer once body would grow
  // past it.
  std::size_t maxBodyBytes = 0;
  std::string body;             // of the latest response only
  bool basicChallenge = false;  // the latest response asked for Basic authentication
  bool bodyTooLong = false;
  // Set by every callback that sees bytes or progress; the idle time-out counts from here.
  SteadyClock::time_point lastActivity;
  SteadyClock::duration idleLimit{};
  SteadyClock::time_point deadline;  // the whole exchange's end
  double wholeSeconds = 0;
  // The last byte counts onProgress saw, so a progress call with no new bytes does not count as
  // activity.
  curl_off_t lastDownloaded = 0;
  curl_off_t lastUploaded = 0;
  // curl writes its detailed failure text here; result prefers it to curl_easy_strerror.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Cleans up the easy handle, which run has already removed from the multi handle by calling
  // detach before m_work.reset.
  ~Work() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  // Called for each header line, status lines included; returning anything but size * count would
  // make curl abort the transfer.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* work = static_cast<Work*>(context);
    const std::string_view line(data, size * count);
    work->lastActivity = SteadyClock::now();
    if (startsWithNoCase(line, "HTTP/")) {
      // A new response (after a redirect, or an interim one): its body starts afresh.
      work->body.clear();
      work->basicChallenge = false;
    } else if (startsWithNoCase(line, "WWW-Authenticate:")) {
      std::string_view value = line.substr(std::strlen("WWW-Authenticate:"));
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      // Only the scheme is looked at: "WWW-Authenticate: basic realm=x" sets basicChallenge, while
      // a Digest or Bearer challenge does not.
      if (startsWithNoCase(value, "Basic")) work->basicChallenge = true;
    }
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* work = static_cast<Work*>(context);
    const std::size_t length = size * count;
    work->lastActivity = SteadyClock::now();
    // Example: with 16 MiB allowed and 16 MiB minus 10 bytes held, a 4096-byte chunk ends the
    // transfer; bodyTooLong lets result name this instead of curl's write error.
    if (work->body.size() + length > work->maxBodyBytes) {
      work->bodyTooLong = true;
      return 0;  // ends the transfer with a write error
    }
    work->body.append(data, length);
    return length;
  }

  static int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* work = static_cast<Work*>(context);
    if (downloaded != work->lastDownloaded || uploaded != work->lastUploaded) {
      work->lastDownloaded = downloaded;
      work->lastUploaded = uploaded;
      work->lastActivity = SteadyClock::now();
    }
    // Zero lets the transfer go on; time-outs are judged in run, not here.
    return 0;
  }

  // Builds the easy handle; returns an error text when the request cannot be sent as given.
  std::string setUp(const Settings& settings, void* owner) {
    if (!isToken(request.method)) return "bad request method";
    easy = curl_easy_init();
    if (easy == nullptr) return "out of memory";
    // Stores the Transfer pointer in the handle, so that run can find the transfer from a finished
    // easy handle.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, owner);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    // No signals for time-outs or name lookups, which curl requires when it runs beside other
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Both the first URL and every redirect target must be https; curl fails any other scheme.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(settings.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!settings.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // Empty string: curl offers every encoding it supports and decodes the body, so maxBodyBytes
    // counts decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Work::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Work::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Work::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Without this, onProgress would never be called.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    const auto sane = [](double value, double otherwise) {
      // Example: a timeout of 0 or NaN falls back to the given default; 100000 s is capped at
      // 86400.
      return std::isfinite(value) && value > 0 ? std::min(value, 24 * 3600.0) : otherwise;
    };
    const double seconds = sane(request.timeoutSeconds, 60.0);
    idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    // The request's own bound comes first, then the client's, then the 30 s default when neither
    // is usable.
    wholeSeconds = sane(request.wholeTimeoutSeconds,
                        sane(settings.exchangeLimitSeconds, HttpsClient::kDefaultExchangeLimitSeconds));
    // Connecting gets the shorter of both bounds, at least 1 ms: idle 60 s and whole 30 s give
    // 30000 ms; 0.0004 s would otherwise truncate to 0, which curl reads as its default.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(1L, static_cast<long>(std::min(seconds, wholeSeconds) * 1000)));

    const std::string& method = request.method;
    const bool hasBody = !request.body.empty();
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || hasBody) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      // curl copies the bytes; the size is set first so that COPYPOSTFIELDS knows how many to
      // copy, NUL bytes included.
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.data());
      // POST keeps curl's redirect rules (it becomes GET on 301, 302 and 303); other methods stay as given.
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      // GET is curl's default; any other method without a body, such as DELETE, is sent by name.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    for (const auto& [name, value] : request.headers) {
      // An error return leaves easy and headers set; ~Work frees them when run resets m_work.
      if (!isToken(name) || !isFieldValue(value)) return "bad header field";
      // "Name;" is curl's way of sending a field with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers = curl_slist_append(headers, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Both clocks start here, when the worker sets the transfer up, not when start was called.
    lastActivity = SteadyClock::now();
    deadline = lastActivity + std::chrono::duration_cast<SteadyClock::duration>(
                                  std::chrono::duration<double>(wholeSeconds));
    return {};
  }

  UrlResponse result(CURLcode code) const {
    UrlResponse response;
    if (code != CURLE_OK) {
      response.outcome = UrlResponse::Outcome::Failed;
      // bodyTooLong is tested first because such a transfer also ends with a curl write error.
      response.error = bodyTooLong ? "response body too long"
                                   : (errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code));
      return response;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    // A 401 without a Basic challenge is Finished, like any other status, 404 and 500 included.
    if (status == 401 && basicChallenge) {
      response.outcome = UrlResponse::Outcome::AuthenticationRequired;
      return response;
    }
    response.outcome = UrlResponse::Outcome::Finished;
    response.body = body;
    return response;
  }
};

// Touched only by run on the worker thread, and by the constructor and destructor before the
// thread starts and after it is joined.
struct HttpsClient::Worker {
  CURLM* multi = nullptr;
  std::vector<std::shared_ptr<Transfer>> running;
};

HttpsClient::Transfer::Transfer() = default;
HttpsClient::Transfer::~Transfer() = default;

void HttpsClient::Transfer::cancel() {
  std::lock_guard<std::mutex> lock(m_mutex);  // waits for a completion that is running
  // With m_done cleared under the lock, a later finish finds nothing to run; m_cancelled then
  // tells run to drop the transfer.
  m_done = nullptr;
  m_cancelled.store(true);
}

// Runs done while holding m_mutex, so cancel on another thread waits until it returns; a done that
// called cancel would lock m_mutex again on this same thread.
void HttpsClient::Transfer::finish(UrlResponse response) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_done) return;
  // Moved out and cleared first, so a second finish does nothing.
  std::function<void(UrlResponse)> done = std::move(m_done);
  m_done = nullptr;
  done(std::move(response));
}

HttpsClient::HttpsClient() : HttpsClient(Settings{}) {}

HttpsClient::HttpsClient(Settings settings) : m_settings(std::move(settings)), m_worker(std::make_unique<Worker>()) {
  initialiseCurlOnce();
  // The multi handle exists before the thread starts, since run uses it at once.
  m_worker->multi = curl_multi_init();
  m_thread = std::thread([this] { run(); });
}

// Order matters: raise m_stopping under the lock, wake the poll so run sees it promptly, join, and
// only then clean up the multi handle the worker was using.
HttpsClient::~HttpsClient() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  curl_multi_wakeup(m_worker->multi);
  m_thread.join();
  curl_multi_cleanup(m_worker->multi);
}

std::shared_ptr<HttpsClient::Transfer> HttpsClient::start(const UrlRequest& request,
                                                          std::function<void(UrlResponse)> done) {
  // m_done and m_work are filled in before the command is queued, so the worker never sees a
  // half-built transfer.
  auto transfer = std::make_shared<Transfer>();
  transfer->m_done = std::move(done);
  transfer->m_work = std::make_unique<Transfer::Work>();
  transfer->m_work->request = request;
  transfer->m_work->maxBodyBytes = m_settings.maxBodyBytes;
  enqueue(Command{true, transfer});
  return transfer;
}

void HttpsClient::enqueue(Command command) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back(std::move(command));
  }
  // Wakes curl_multi_poll after the lock is released, so the worker takes the command without
  // waiting out its poll time.
  curl_multi_wakeup(m_worker->multi);
}

void HttpsClient::run() {
  Worker& worker = *m_worker;
  // Removes the easy handle from the multi handle and forgets the transfer; the transfer must be
  // in running.
  const auto detach = [&worker](const std::shared_ptr<Transfer>& transfer) {
    curl_multi_remove_handle(worker.multi, transfer->m_work->easy);
    worker.running.erase(std::find(worker.running.begin(), worker.running.end(), transfer));
  };
  // Order: detach before m_work.reset, as curl wants an easy handle out of its multi handle before
  // curl_easy_cleanup; finish comes last, once the worker's own state is consistent.
  const auto complete = [&](const std::shared_ptr<Transfer>& transfer, UrlResponse response) {
    detach(transfer);
    transfer->m_work.reset();
    transfer->finish(std::move(response));
  };

  for (;;) {
    std::deque<Command> commands;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping) break;
      // Takes the whole queue and releases the lock, so start and cancel are not held up while
      // setUp runs.
      commands.swap(m_commands);
    }
    for (Command& command : commands) {
      const std::shared_ptr<Transfer>& transfer = command.transfer;
      // Cancelled before it was set up: dropped without a completion.
      if (transfer->m_cancelled.load()) continue;
      const std::string error = transfer->m_work->setUp(m_settings, transfer.get());
      if (error.empty() && curl_multi_add_handle(worker.multi, transfer->m_work->easy) == CURLM_OK) {
        worker.running.push_back(transfer);
        continue;
      }
      transfer->m_work.reset();
      // A setup failure is reported through done like any other failure, on the worker and never
      // inside start.
      transfer->finish(UrlResponse{UrlResponse::Outcome::Failed, 0, {}, error.empty() ? "cannot start" : error});
    }

    int stillRunning = 0;
    // Moves every running transfer forward; finished ones are then read from curl's message queue.
    curl_multi_perform(worker.multi, &stillRunning);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(worker.multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      const CURLcode code = message->data.result;
      // The pointer set through CURLOPT_PRIVATE identifies the transfer; a handle no longer in
      // running is skipped.
      auto it = std::find_if(worker.running.begin(), worker.running.end(),
                             [owner](const std::shared_ptr<Transfer>& t) { return t.get() == owner; });
      if (it == worker.running.end()) continue;
      const std::shared_ptr<Transfer> transfer = *it;
      complete(transfer, transfer->m_work->result(code));
    }

    // Cancelled transfers leave; idle ones and those past their whole bound time out.
    const SteadyClock::time_point now = SteadyClock::now();
    // Iterates over a copy because detach and complete erase from running.
    for (const std::shared_ptr<Transfer>& transfer : std::vector(worker.running)) {
      const Transfer::Work& work = *transfer->m_work;
      if (transfer->m_cancelled.load()) {
        detach(transfer);
        transfer->m_work.reset();
      } else if (now >= work.deadline) {
        char error[96];
        // A wholeSeconds of 30 gives kWholeTimeoutError followed by " 30 s".
        std::snprintf(error, sizeof error, "%s %g s", kWholeTimeoutError, work.wholeSeconds);
        complete(transfer, UrlResponse{UrlResponse::Outcome::Failed, 0, {}, error});
      } else if (now - work.lastActivity > work.idleLimit) {
        complete(transfer, UrlResponse{UrlResponse::Outcome::Failed, 0, {}, "timed out"});
      }
    }

    // With transfers running, the loop wakes at least every 50 ms so time-outs and cancels are
    // seen promptly; otherwise once a second unless woken by enqueue or the destructor. curl's own
    // timer can shorten either wait.
    long waitMs = worker.running.empty() ? 1000 : 50;
    long curlMs = -1;
    curl_multi_timeout(worker.multi, &curlMs);
    if (curlMs >= 0) waitMs = std::min(waitMs, curlMs);
    curl_multi_poll(worker.multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
  }

  // On stop, the remaining transfers are removed and their work freed without running their
  // completions.
  for (const std::shared_ptr<Transfer>& transfer : std::vector(worker.running)) {
    detach(transfer);
    transfer->m_work.reset();
  }
}

}  // namespace farview::device
