#pragma once
// The device's crash-report service client: the application configures it with its identifier for
// the service, says whether pending reports are sent without asking, and starts it. Started with
// sending on, it POSTs the crash reporter's pending report (the report of a run that crashed) over
// HTTPS to the configured upload address and deletes it once the service answered 200; any other
// answer or a failure keeps it for the next start. Without sending, or without an identifier or an
// address, the report stays. Whether a report was pending when the reporter was made says whether
// the previous run crashed. The client records what it was asked, for tests and diagnostics.
//
// The request: POST of the report's bytes, "Content-Type: text/plain; charset=utf-8", the service
// identifier in "X-Crash-Report-App".
//
// Threads: configure, setSendAutomatically, start and the accessors on one thread (the main thread);
// the upload's completion runs on the HTTPS client's worker thread, and touches only the reporter's
// file (the reporter allows any thread) and the caller's `done`.

#include <functional>
#include <memory>
#include <string>

#include "device/crash/CrashReporter.h"
#include "device/net/HttpsClient.h"

namespace farview::device {

class CrashReportService {
 public:
  enum class Upload {
    NothingPending,  // no pending report
    NotSent,         // not asked to send, or no identifier or address configured: the report stays
    Sent,            // the service answered 200: the report was deleted
    Kept,            // the service refused it or could not be reached: the report stays
  };

  // Uploads to `uploadAddress` (an https address) through `https`; both outlive the client.
  CrashReportService(CrashReporter& reporter, HttpsClient& https, std::string uploadAddress);
  ~CrashReportService();
  CrashReportService(const CrashReportService&) = delete;
  CrashReportService& operator=(const CrashReportService&) = delete;

  void configure(std::string identifier) { m_identifier = std::move(identifier); }
  void setSendAutomatically(bool send) { m_sendAutomatically = send; }
  // Sends the pending report as set up. `done` (optional) learns the outcome: at once, in `start`,
  // when nothing goes out; on the HTTPS worker thread when the upload ended. A second start sends
  // nothing more.
  void start(std::function<void(Upload)> done = {});

  const std::string& identifier() const { return m_identifier; }
  bool sendsAutomatically() const { return m_sendAutomatically; }
  bool started() const { return m_started; }
  // Whether the previous run crashed: its report was pending when the reporter was made.
  bool previousRunCrashed() const { return m_reporter.hadPendingReportAtStart(); }

 private:
  CrashReporter& m_reporter;
  HttpsClient& m_https;
  const std::string m_uploadAddress;
  std::string m_identifier;
  bool m_sendAutomatically = false;
  bool m_started = false;
  std::shared_ptr<HttpsClient::Transfer> m_transfer;  // the upload; cancelled when the client goes
};

}  // namespace farview::device
