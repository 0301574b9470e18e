// The HTTPS client's worker thread racing the threads that start and cancel its transfers, against the
// Python HTTPS server with the test CA: every transfer not cancelled completes once with its body, a
// cancelled one never completes after its cancel returned, and a client destroyed with transfers
// running ends them without their completions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/net/HttpsClient.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/Wait.h"

namespace farview::device {
namespace {

constexpr int kStarters = 4;
constexpr int kTransfersEach = 6;

// One server for the suite.
class HttpsClientThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const test::CertSet& certs = test::testCertificates();
    s_peer = new test::PeerProcess(
        "https_server.py", {"--serve", "good", certs.leafCert(test::CertKind::Good), certs.leafKey(test::CertKind::Good)});
    s_port = s_peer->waitForEvent("listening")["port"].asInt();
  }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  static std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(s_port) + path; }
  static HttpsClient::Settings settings() {
    HttpsClient::Settings s;
    s.caFile = test::testCertificates().caCert;
    return s;
  }

  static test::PeerProcess* s_peer;
  static int s_port;
};
test::PeerProcess* HttpsClientThreads::s_peer = nullptr;
int HttpsClientThreads::s_port = 0;

// What the completions of one transfer did, written on the worker thread and read by the test's.
struct Outcome {
  std::atomic<int> completions{0};
  std::atomic<bool> afterCancel{false};  // a completion began after cancel returned
  std::atomic<bool> cancelReturned{false};
  std::mutex mutex;
  std::string body;  // guarded by mutex
  int status = 0;    // guarded by mutex
};

// Several threads start transfers at once; every other one is cancelled by yet another thread at once,
// racing its completion. Those not cancelled complete once with the server's answer.
TEST_F(HttpsClientThreads, StartsAndCancelsFromManyThreadsRaceTheWorkerWithoutHarm) {
  HttpsClient client(settings());
  std::vector<std::unique_ptr<Outcome>> outcomes;
  for (int i = 0; i < kStarters * kTransfersEach; ++i) outcomes.push_back(std::make_unique<Outcome>());
  std::mutex transfersMutex;
  std::map<int, std::shared_ptr<HttpsClient::Transfer>> toCancel;  // guarded by transfersMutex
  std::atomic<bool> go{false};
  std::vector<std::thread> starters;
  for (int t = 0; t < kStarters; ++t) {
    starters.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < kTransfersEach; ++k) {
        const int i = t * kTransfersEach + k;
        Outcome& outcome = *outcomes[i];
        UrlRequest request;
        request.url = url(i % 2 == 0 ? "/ok" : "/echo");
        std::shared_ptr<HttpsClient::Transfer> transfer = client.start(request, [&outcome](UrlResponse response) {
          if (outcome.cancelReturned.load()) outcome.afterCancel = true;
          std::lock_guard<std::mutex> lock(outcome.mutex);
          outcome.status = response.status;
          outcome.body = response.body;
          ++outcome.completions;
        });
        if (i % 2 == 1) {
          std::lock_guard<std::mutex> lock(transfersMutex);
          toCancel[i] = std::move(transfer);
        }
      }
    });
  }
  std::thread canceller([&] {
    while (!go.load()) std::this_thread::yield();
    for (int cancelled = 0; cancelled < kStarters * kTransfersEach / 2;) {
      std::shared_ptr<HttpsClient::Transfer> transfer;
      int i = 0;
      {
        std::lock_guard<std::mutex> lock(transfersMutex);
        if (!toCancel.empty()) {
          i = toCancel.begin()->first;
          transfer = std::move(toCancel.begin()->second);
          toCancel.erase(toCancel.begin());
        }
      }
      if (!transfer) {
        std::this_thread::yield();
        continue;
      }
      transfer->cancel();
      outcomes[i]->cancelReturned = true;
      ++cancelled;
    }
  });
  go = true;
  for (std::thread& starter : starters) starter.join();
  canceller.join();

  ASSERT_TRUE(test::waitUntil([&] {
    for (int i = 0; i < kStarters * kTransfersEach; i += 2) {
      if (outcomes[i]->completions.load() == 0) return false;
    }
    return true;
  }, std::chrono::seconds(60)));
  for (int i = 0; i < kStarters * kTransfersEach; ++i) {
    SCOPED_TRACE(i);
    Outcome& outcome = *outcomes[i];
    if (i % 2 == 0) {
      EXPECT_EQ(outcome.completions.load(), 1);
      std::lock_guard<std::mutex> lock(outcome.mutex);
      EXPECT_EQ(outcome.status, 200);
      EXPECT_EQ(outcome.body, "hello");
    } else {
      EXPECT_LE(outcome.completions.load(), 1);
      EXPECT_FALSE(outcome.afterCancel.load()) << "a completion ran after its cancel returned";
    }
  }
}

// The client destroyed on one thread while other threads' transfers run on its worker (bodies that
// trickle in): none completes, and the transfers outlive it.
TEST_F(HttpsClientThreads, AClientDestroyedWhileTransfersRunEndsThemWithoutCompletions) {
  std::atomic<int> completions{0};
  std::vector<std::shared_ptr<HttpsClient::Transfer>> transfers;
  {
    HttpsClient client(settings());
    std::mutex mutex;
    std::vector<std::thread> starters;
    for (int t = 0; t < kStarters; ++t) {
      starters.emplace_back([&] {
        UrlRequest request;
        request.url = url("/drip?every=0.5&bytes=100");
        std::shared_ptr<HttpsClient::Transfer> transfer =
            client.start(request, [&completions](UrlResponse) { ++completions; });
        std::lock_guard<std::mutex> lock(mutex);
        transfers.push_back(std::move(transfer));
      });
    }
    for (std::thread& starter : starters) starter.join();
    // Each transfer is under way: the server has its request.
    ASSERT_TRUE(test::waitUntil([&] {
      int dripping = 0;
      for (const Json::Value& request : s_peer->events("request")) {
        dripping += request["path"].asString().starts_with("/drip?every=0.5") ? 1 : 0;
      }
      return dripping >= kStarters;
    }, std::chrono::seconds(30)));
  }
  EXPECT_EQ(completions.load(), 0);
  for (const std::shared_ptr<HttpsClient::Transfer>& transfer : transfers) transfer->cancel();
}

}  // namespace
}  // namespace farview::device
