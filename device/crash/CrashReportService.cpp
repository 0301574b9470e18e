/*
 * Sends the pending crash report at most once per service. start reads the report from the
 * reporter and, when sending is enabled and an identifier and address are set, posts it over HTTPS
 * and passes the outcome to `done`. The response callback deletes the report only after a 200
 * answer, and only if the file still holds the text that was sent. Destroying the service cancels
 * a transfer still in progress.
 */
#include "device/crash/CrashReportService.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "device/ProgramLine.h"

namespace farview::device {

namespace {
constexpr double kUploadTimeoutSeconds = 30.0;
}

CrashReportService::CrashReportService(CrashReporter& reporter, HttpsClient& https, std::string uploadAddress)
    : m_reporter(reporter), m_https(https), m_uploadAddress(std::move(uploadAddress)) {}

CrashReportService::~CrashReportService() {
  if (m_transfer) m_transfer->cancel();
}

void CrashReportService::start(std::function<void(Upload)> done) {
  const auto tell = [&done](Upload outcome) {
    if (done) done(outcome);
  };
  // Every later call answers NotSent without reading anything.
  if (m_started) return tell(Upload::NotSent);
  m_started = true;
  LocalFileProblem problem;
  std::optional<std::string> report = m_reporter.readPendingReport(&problem);
  // A missing file is the usual "no crash" case and is not logged; any other read problem is.
  if (!report && !problem.missing) writeProgramLine("crash report not sent: " + problem.text);
  if (!report) return tell(Upload::NothingPending);
  if (!m_sendAutomatically || m_identifier.empty() || m_uploadAddress.empty()) return tell(Upload::NotSent);

  UrlRequest request;
  request.url = m_uploadAddress;
  request.method = "POST";
  request.addHeader("Content-Type", "text/plain; charset=utf-8");
  request.addHeader("X-Crash-Report-App", m_identifier);
  request.body = std::move(*report);
  request.timeoutSeconds = kUploadTimeoutSeconds;
  // The callback captures the reporter and a shared copy of the sent text, not `this`.
  CrashReporter* reporter = &m_reporter;
  auto sent = std::make_shared<const std::string>(request.body);
  m_transfer = m_https.start(request, [reporter, sent, done = std::move(done)](UrlResponse response) {
    // Kept is the default: any failure, any other status, or a failed removal leaves the file for
    // the next start.
    Upload outcome = Upload::Kept;
    if (response.outcome == UrlResponse::Outcome::Finished && response.status == 200) {
      // Only the report that went out is deleted: one written meanwhile stays for the next start.
      outcome = reporter->readPendingReport() == *sent && reporter->removePendingReport() ? Upload::Sent : Upload::Kept;
    } else if (response.outcome != UrlResponse::Outcome::Failed) {  // another status, a challenge's 401 too
      writeProgramLine("crash report kept: the service answered " + std::to_string(response.status));
    } else {
      writeProgramLine("crash report kept: " + response.error);
    }
    if (done) done(outcome);
  });
}

}  // namespace farview::device
