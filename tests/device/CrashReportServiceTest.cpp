// The crash-report service client against a real HTTPS peer on loopback (tests/peers/https_server.py,
// trusted through the test CA): a pending report goes out when sending is on and is deleted only on 200.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "device/ProgramLine.h"
#include "device/crash/CrashReportService.h"
#include "device/crash/CrashReporter.h"
#include "device/net/HttpsClient.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TextChecks.h"

namespace farview::device {
namespace {

using Upload = CrashReportService::Upload;
constexpr const char* kIdentifier = "0123456789abcdef0123456789abcdef";
constexpr const char* kReport = "farview crash report\nframe 0 libc.so.6+0x1234\n\xc3\xbc\n";

class CrashReportServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const farview::test::CertSet& certs = farview::test::testCertificates();
    s_peer = new farview::test::PeerProcess("https_server.py",
                                            {"--serve", "crash", certs.leafCert(farview::test::CertKind::Good),
                                             certs.leafKey(farview::test::CertKind::Good)});
  }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }

  static std::string address(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(s_peer->port()) + path;
  }
  // A reporter whose folder holds `report` as the pending one (none when empty).
  std::unique_ptr<CrashReporter> reporterWith(const std::string& report) {
    const auto folder = scratch.path() / "CrashReports";
    if (!report.empty()) CrashReporter(folder).writePendingReport(report.data(), report.size());
    return std::make_unique<CrashReporter>(folder);
  }
  // Starts the client and waits for its outcome.
  static Upload startAndWait(CrashReportService& service) {
    std::promise<Upload> outcome;
    auto future = outcome.get_future();
    service.start([&outcome](Upload upload) { outcome.set_value(upload); });
    EXPECT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(30)));
    return future.get();
  }
  // The uploads that reached the peer at that path.
  static std::vector<Json::Value> uploadsTo(const std::string& path) {
    std::vector<Json::Value> found;
    for (const Json::Value& request : s_peer->events("request")) {
      if (request["path"].asString() == path) found.push_back(request);
    }
    return found;
  }

  static farview::test::PeerProcess* s_peer;
  farview::test::ScratchDir scratch;
  HttpsClient https{HttpsClient::Settings{farview::test::testCertificates().caCert}};
};

farview::test::PeerProcess* CrashReportServiceTest::s_peer = nullptr;

TEST_F(CrashReportServiceTest, APendingReportIsSentAndDeletedOnlyOn200) {
  struct Case {
    int status;
    Upload outcome;
    bool left;
  };
  for (const Case& c : {Case{200, Upload::Sent, false}, Case{500, Upload::Kept, true}, Case{404, Upload::Kept, true}}) {
    SCOPED_TRACE(c.status);
    const std::string path = "/upload/" + std::to_string(c.status);
    auto reporter = reporterWith(kReport);
    EXPECT_TRUE(reporter->hadPendingReportAtStart());
    CrashReportService service(*reporter, https, address(path));
    service.configure(kIdentifier);
    service.setSendAutomatically(true);
    EXPECT_TRUE(service.previousRunCrashed());
    EXPECT_EQ(c.outcome, startAndWait(service));
    EXPECT_TRUE(service.started());
    EXPECT_EQ(c.left, reporter->readPendingReport().has_value());
    if (c.left) {
      EXPECT_EQ(kReport, *reporter->readPendingReport());
      ASSERT_TRUE(reporter->removePendingReport());
    }
    // The report's bytes and the identifier reached the service.
    const Json::Value upload = s_peer->waitFor(
        [&path](const Json::Value& e) { return e["event"].asString() == "upload" && e["path"].asString() == path; });
    ASSERT_FALSE(upload.isNull());
    std::string body;
    for (std::uint8_t byte : farview::test::fromHex(upload["body"].asString())) body += static_cast<char>(byte);
    EXPECT_EQ(kReport, body);
    bool identified = false;
    for (const Json::Value& header : upload["headers"]) {
      identified = identified || (header[0].asString() == "X-Crash-Report-App" && header[1].asString() == kIdentifier);
    }
    EXPECT_TRUE(identified);
  }
}

TEST_F(CrashReportServiceTest, NothingGoesOutUnlessAskedAndConfigured) {
  struct Case {
    const char* name;
    std::string report;
    bool send;
    std::string identifier;
    std::string path;  // empty: no upload address
    Upload outcome;
  };
  const Case cases[] = {
      {"no pending report", "", true, kIdentifier, "/upload/200?none", Upload::NothingPending},
      {"not asked to send", kReport, false, kIdentifier, "/upload/200?unasked", Upload::NotSent},
      {"no identifier", kReport, true, "", "/upload/200?unnamed", Upload::NotSent},
      {"no address", kReport, true, kIdentifier, "", Upload::NotSent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    farview::test::ScratchDir own;
    auto reporter = std::make_unique<CrashReporter>(own.path() / "CrashReports");
    if (!c.report.empty()) {
      reporter->writePendingReport(c.report.data(), c.report.size());
      reporter = std::make_unique<CrashReporter>(own.path() / "CrashReports");
    }
    CrashReportService service(*reporter, https, c.path.empty() ? "" : address(c.path));
    service.configure(c.identifier);
    service.setSendAutomatically(c.send);
    EXPECT_EQ(c.send, service.sendsAutomatically());
    EXPECT_EQ(c.identifier, service.identifier());
    EXPECT_EQ(!c.report.empty(), service.previousRunCrashed());
    EXPECT_EQ(c.outcome, startAndWait(service));
    EXPECT_EQ(!c.report.empty(), reporter->readPendingReport().has_value());
    if (!c.path.empty()) {
      EXPECT_TRUE(uploadsTo(c.path).empty());
    }
  }
}

// A pending report that is no report (a FIFO, a file over 1 MiB, a symbolic link) is read without
// waiting and not sent: one line says why, and the service is asked nothing. A link is never followed:
// the file it points to stays off the wire, and the link and that file are left as they are.
TEST_F(CrashReportServiceTest, APendingReportThatIsNoFileOrTooLongIsNotSent) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& folder, const std::string& pending)> place;
    bool crashed;  // whether the start takes the previous run for one that crashed
    std::string line;
  };
  const Case cases[] = {
      {"a FIFO", [](const auto&, const std::string& pending) { ASSERT_EQ(0, ::mkfifo(pending.c_str(), 0600)); }, false,
       " is not a regular file\n"},
      {"too long",
       [](const std::filesystem::path& folder, const std::string&) {
         const std::string longReport(CrashReporter::kMaxReportBytes + 1, 'x');
         ASSERT_TRUE(CrashReporter(folder).writePendingReport(longReport.data(), longReport.size()));
       },
       true, " is longer than 1 MiB\n"},
      {"a link to a file with content",
       [](const std::filesystem::path& folder, const std::string& pending) {
         std::ofstream(folder / "elsewhere") << kReport;
         std::filesystem::create_symlink(folder / "elsewhere", pending);
       },
       false, " is a symbolic link\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    farview::test::ScratchDir own;
    const std::filesystem::path folder = own.path() / "CrashReports";
    std::filesystem::create_directories(folder);
    const std::string pending = (folder / "pending.report").string();
    c.place(folder, pending);
    auto reporter = std::make_unique<CrashReporter>(folder);
    CrashReportService service(*reporter, https, address("/upload/200?refused"));
    service.configure(kIdentifier);
    service.setSendAutomatically(true);
    EXPECT_EQ(c.crashed, service.previousRunCrashed());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Upload::NothingPending, startAndWait(service));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The device's line, with the program's name first as its other lines.
    EXPECT_EQ(farview::device::programName() + ": crash report not sent: " + pending + c.line, logged);
    EXPECT_TRUE(uploadsTo("/upload/200?refused").empty());
    EXPECT_FALSE(reporter->readPendingReport());
    if (std::filesystem::exists(folder / "elsewhere")) {  // the link and its file are left as they are
      ASSERT_TRUE(std::filesystem::is_symlink(pending));
      EXPECT_EQ(folder / "elsewhere", std::filesystem::read_symlink(pending));
      EXPECT_EQ(kReport, farview::test::fileBytes(folder / "elsewhere"));
    }
  }
}

TEST_F(CrashReportServiceTest, AnUnreachableServiceKeepsTheReport) {
  auto reporter = reporterWith(kReport);
  // The peer's port on another loopback address, where nothing listens.
  const std::string untrusted = "https://127.0.0.2:" + std::to_string(s_peer->port()) + "/upload/200";
  CrashReportService service(*reporter, https, untrusted);
  service.configure(kIdentifier);
  service.setSendAutomatically(true);
  EXPECT_EQ(Upload::Kept, startAndWait(service));
  EXPECT_EQ(kReport, reporter->readPendingReport().value_or(""));
}

TEST_F(CrashReportServiceTest, ASecondStartSendsNothingMore) {
  auto reporter = reporterWith(kReport);
  CrashReportService service(*reporter, https, address("/upload/500?twice"));
  service.configure(kIdentifier);
  service.setSendAutomatically(true);
  EXPECT_EQ(Upload::Kept, startAndWait(service));
  EXPECT_EQ(Upload::NotSent, startAndWait(service));
  EXPECT_EQ(1u, uploadsTo("/upload/500?twice").size());
}

}  // namespace
}  // namespace farview::device
