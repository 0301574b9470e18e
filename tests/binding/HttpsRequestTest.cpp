// The platform's HTTPS requests and URL loaders against a Python HTTPS server with a test CA.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "binding/PlatformHttpsRequestiOS.h"
#include "binding/PlatformiOS.h"
#include "binding/SyncUrlLoader.h"
#include "device/runloop/MainLoop.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace Tessera {
namespace {

using farview::device::MainLoop;
using farview::test::CertKind;
using namespace std::chrono_literals;

// Records the outcome of one request; `inside` runs inside the callback.
struct Recorder : PlatformHttpsRequestListener {
  int calls = 0;
  bool succeeded = false;
  int failure = -1;
  std::string body;
  std::function<void(PlatformHttpsRequest&)> inside;

  void onHttpsRequestSucceeded(PlatformHttpsRequest& request, const char* data, int length) override {
    ++calls;
    succeeded = true;
    body.assign(data, static_cast<std::size_t>(length));
    if (inside) inside(request);
  }
  void onHttpsRequestFailed(PlatformHttpsRequest& request, int failureType) override {
    ++calls;
    failure = failureType;
    if (inside) inside(request);
  }
};

// One server process for the whole suite, with a port for each kind of certificate.
struct Peer {
  std::unique_ptr<farview::test::PeerProcess> process;
  std::map<std::string, int> ports;

  Peer() {
    const farview::test::CertSet& certs = farview::test::testCertificates();
    std::vector<std::string> arguments;
    for (const auto& [name, kind] : {std::pair{"good", CertKind::Good}, std::pair{"wrong-host", CertKind::WrongHost},
                                     std::pair{"expired", CertKind::Expired},
                                     std::pair{"self-signed", CertKind::SelfSigned},
                                     std::pair{"unknown-ca", CertKind::UnknownCa}}) {
      arguments.insert(arguments.end(), {"--serve", name, certs.leafCert(kind), certs.leafKey(kind)});
    }
    process = std::make_unique<farview::test::PeerProcess>("https_server.py", arguments);
    for (const Json::Value& event : process->events("listening")) ports[event["name"].asString()] = event["port"].asInt();
  }

  std::string url(const std::string& server, const std::string& path, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(ports.at(server)) + path;
  }
  // Whether the server logged that event for that server (and path, when one is given).
  bool logged(const std::string& event, const std::string& server, const std::string& path = "") {
    for (const Json::Value& e : process->events(event)) {
      if (e["server"].asString() == server && (path.empty() || e["path"].asString() == path)) return true;
    }
    return false;
  }
};

class HttpsRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_peer = new Peer(); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }

  PlatformiOS::Settings settings() {
    PlatformiOS::Settings s;
    s.caFile = farview::test::testCertificates().caCert;
    s.dataRoot = temp.path();
    s.mainLoop = &loop;
    return s;
  }

  // Sends one request, checks that nothing is called back inside `send`, and waits for the outcome.
  Recorder fetch(const std::string& url, const std::function<void(PlatformHttpsRequest&)>& configure = {}) {
    Recorder recorder;
    std::unique_ptr<PlatformHttpsRequest> request(platform->createHttpsRequest(url, "", &recorder));
    if (configure) configure(*request);
    request->send();
    EXPECT_EQ(0, recorder.calls);
    EXPECT_TRUE(loop.runUntil([&] { return recorder.calls > 0; }, 30s)) << url;
    request.reset();
    loop.poll();
    EXPECT_EQ(1, recorder.calls) << url;
    return recorder;
  }

  static Peer* s_peer;
  farview::test::ScratchDir temp;
  MainLoop loop;
  std::unique_ptr<PlatformiOS> platform = std::make_unique<PlatformiOS>(settings());
};

Peer* HttpsRequestTest::s_peer = nullptr;

TEST_F(HttpsRequestTest, OutcomesOfRequests) {
  Peer& peer = *s_peer;
  constexpr int kSuccess = -1;
  struct Case {
    std::string url;
    int failure;
    std::string body;
  };
  const Case cases[] = {
      {peer.url("good", "/ok"), kSuccess, "hello"},
      {peer.url("good", "/ok", "localhost"), kSuccess, "hello"},
      {peer.url("good", "/status/404"), PlatformHttpsRequestListener::FAILURE_HTTP, ""},
      {peer.url("good", "/status/201"), PlatformHttpsRequestListener::FAILURE_HTTP, ""},
      {peer.url("good", "/auth"), PlatformHttpsRequestListener::FAILURE_AUTHENTICATION, ""},
      {peer.url("good", "/digest"), PlatformHttpsRequestListener::FAILURE_HTTP, ""},
      // The first response's body does not leak into the final one.
      {peer.url("good", "/redirect?to=/ok"), kSuccess, "hello"},
      {peer.url("good", "/chain/3"), kSuccess, "end of chain"},
      {peer.url("good", "/chain/10"), PlatformHttpsRequestListener::FAILURE_CONNECTION, ""},
      {peer.url("good", "/redirect?to=http://127.0.0.1:" + std::to_string(peer.ports.at("good")) + "/ok"),
       PlatformHttpsRequestListener::FAILURE_CONNECTION, ""},
      {"http://127.0.0.1:" + std::to_string(peer.ports.at("good")) + "/ok",
       PlatformHttpsRequestListener::FAILURE_CONNECTION, ""},
      {"not a url at all", PlatformHttpsRequestListener::FAILURE_CONNECTION, ""},
  };
  for (const Case& c : cases) {
    const Recorder r = fetch(c.url);
    EXPECT_EQ(c.failure == kSuccess, r.succeeded) << c.url;
    EXPECT_EQ(c.failure, r.failure) << c.url;
    EXPECT_EQ(c.body, r.body) << c.url;
  }
}

TEST_F(HttpsRequestTest, CertificatesThatDoNotVerifyStopBeforeAnyRequest) {
  Peer& peer = *s_peer;
  for (const char* server : {"wrong-host", "expired", "self-signed", "unknown-ca"}) {
    const Recorder r = fetch(peer.url(server, "/ok"));
    EXPECT_EQ(PlatformHttpsRequestListener::FAILURE_CONNECTION, r.failure) << server;
    EXPECT_FALSE(peer.logged("request", server)) << server;
  }
  // The same request to the good server does arrive.
  fetch(peer.url("good", "/ok?marker"));
  EXPECT_TRUE(peer.logged("request", "good", "/ok?marker"));
}

TEST_F(HttpsRequestTest, MethodHeadersAndTheWholeBodyReachTheServer) {
  Recorder recorder;
  const std::string body("a\0b\xFF", 4);
  std::unique_ptr<PlatformHttpsRequest> request(
      platform->createHttpsRequest(s_peer->url("good", "/echo"), body, &recorder));
  request->setMethod("POST");
  request->setCaching(false);
  request->setTimeout(5.0f);
  request->addHeader("X-Test", "one");
  request->addHeader("x-test", "two");
  request->addHeader("Content-Type", "application/x-www-form-urlencoded");
  request->send();
  ASSERT_TRUE(loop.runUntil([&] { return recorder.calls > 0; }, 30s));
  ASSERT_TRUE(recorder.succeeded);
  const std::string& echo = recorder.body;
  EXPECT_NE(std::string::npos, echo.find("\"method\": \"POST\"")) << echo;
  EXPECT_NE(std::string::npos, echo.find("\"body\": \"610062ff\"")) << echo;
  EXPECT_NE(std::string::npos, echo.find("[\"X-Test\", \"one, two\"]")) << echo;
  EXPECT_NE(std::string::npos, echo.find("[\"Content-Length\", \"4\"]")) << echo;
}

TEST_F(HttpsRequestTest, ARequestDeletedBeforeItsAnswerNeverCallsBack) {
  Recorder deleted;
  // A server that answers late on purpose, so that the request is deleted while it waits.
  std::unique_ptr<PlatformHttpsRequest> request(
      platform->createHttpsRequest(s_peer->url("good", "/slow?after=0.2"), "", &deleted));
  request->send();
  ASSERT_TRUE(loop.runUntil([&] { return s_peer->logged("request", "good", "/slow?after=0.2"); }, 30s));
  request.reset();
  // Let the server answer it, then finish another exchange after it.
  ASSERT_TRUE(loop.runUntil([&] { return s_peer->logged("done", "good", "/slow?after=0.2"); }, 30s));
  fetch(s_peer->url("good", "/ok"));
  loop.poll();
  EXPECT_EQ(0, deleted.calls);

  // Deleted before it was ever sent: nothing either.
  std::unique_ptr<PlatformHttpsRequest> unsent(platform->createHttpsRequest(s_peer->url("good", "/ok"), "", &deleted));
  unsent.reset();
  EXPECT_EQ(0, deleted.calls);
}

TEST_F(HttpsRequestTest, AListenerMayDeleteTheRequestInsideItsCallback) {
  for (const char* path : {"/ok", "/status/500"}) {
    Recorder recorder;
    recorder.inside = [](PlatformHttpsRequest& request) { delete &request; };
    PlatformHttpsRequest* request = platform->createHttpsRequest(s_peer->url("good", path), "", &recorder);
    request->send();
    ASSERT_TRUE(loop.runUntil([&] { return recorder.calls > 0; }, 30s));
    loop.poll();
    EXPECT_EQ(1, recorder.calls);
  }
}

TEST_F(HttpsRequestTest, TheTimeOutIsAnIdleTimeOut) {
  const Recorder r = fetch(s_peer->url("good", "/slow?after=5"), [](PlatformHttpsRequest& request) {
    request.setTimeout(0.3f);
  });
  EXPECT_EQ(PlatformHttpsRequestListener::FAILURE_CONNECTION, r.failure);
}

// A server that sends its headers at once and then the body one byte at a time: each byte restarts the
// idle time-out, so only the bound on the whole exchange ends the transfer. The engine's requests take
// the platform's bound; a request of the device's own (as the stop address's fetch) may give its own,
// and one that gives none takes its client's (banners, crash report, rating).
TEST_F(HttpsRequestTest, ADrippingAnswerEndsAtTheBoundOnTheWholeExchange) {
  const std::string dripping = "/drip?every=0.1&bytes=400";  // 40 s in all; a byte every 0.1 s
  PlatformiOS::Settings bounded = settings();
  bounded.httpsExchangeLimitSeconds = 0.5;
  bounded.gles2 = false;
  PlatformiOS limited(bounded);
  Recorder recorder;
  std::unique_ptr<PlatformHttpsRequest> request(
      limited.createHttpsRequest(s_peer->url("good", dripping + "&engine"), "", &recorder));
  request->setTimeout(5.0f);  // the broker's idle time-out, which the drip never reaches
  request->send();
  ASSERT_TRUE(loop.runUntil([&] { return recorder.calls > 0; }, 30s));
  EXPECT_EQ(PlatformHttpsRequestListener::FAILURE_CONNECTION, recorder.failure);
  const AsyncUrlLoader* loader = static_cast<PlatformHttpsRequestiOS&>(*request).loader();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->error(), "timed out: the whole exchange took longer than 0.5 s");
  // The client hung up long before the body was out.
  ASSERT_TRUE(loop.runUntil([&] { return s_peer->logged("drip_end", "good", dripping + "&engine"); }, 30s));
  for (const Json::Value& end : s_peer->process->events("drip_end")) {
    if (end["path"].asString() == dripping + "&engine") {
      EXPECT_LT(end["sent"].asInt(), 100) << end;
    }
  }

  struct Case {
    std::string query;
    double clientLimit;  // the client's exchange limit
    double wholeTimeout;  // the request's own bound; 0: none
    bool completes;
  };
  for (const Case& c : {Case{"&bytes=400&own", 60, 0.5, false}, Case{"&bytes=400&client", 0.5, 0, false},
                        Case{"&bytes=3&within", 0.5, 30, true}}) {
    SCOPED_TRACE(c.query);
    farview::device::HttpsClient::Settings clientSettings;
    clientSettings.caFile = farview::test::testCertificates().caCert;
    clientSettings.exchangeLimitSeconds = c.clientLimit;
    farview::device::HttpsClient client(clientSettings);
    farview::device::UrlRequest fetch;
    fetch.url = s_peer->url("good", "/drip?every=0.1" + c.query);
    fetch.timeoutSeconds = 5;
    fetch.wholeTimeoutSeconds = c.wholeTimeout;
    std::optional<SyncUrlLoaderResponse> response;
    std::string error;
    const std::optional<std::string> body = SyncUrlLoader::send(fetch, &response, &error, client);
    if (c.completes) {
      EXPECT_EQ(body, std::optional<std::string>("ddd")) << error;
    } else {
      EXPECT_EQ(body, std::nullopt);
      EXPECT_TRUE(error.starts_with(farview::device::HttpsClient::kWholeTimeoutError)) << error;
    }
  }
}

TEST_F(HttpsRequestTest, SyncUrlLoaderReturnsTheBodyAndStatusWithoutServingTheMainLoop) {
  bool mainLoopWorkRan = false;
  loop.post([&] { mainLoopWorkRan = true; });

  // The error names the status of any answer but 200, the challenge's too, or the transport's failure.
  struct Case {
    std::string url;
    std::optional<std::string> body;
    std::optional<int> status;
    std::string error;  // its start; empty: none
  };
  for (const Case& c :
       {Case{s_peer->url("good", "/ok"), "hello", 200, ""},
        Case{s_peer->url("good", "/status/404"), "status 404", 404, "the server answered HTTP status 404"},
        Case{s_peer->url("good", "/redirect?to=/status/503"), "status 503", 503, "the server answered HTTP status 503"},
        Case{s_peer->url("good", "/auth"), std::nullopt, std::nullopt,
             "the server answered HTTP status 401 asking for a user name and password"},
        Case{s_peer->url("expired", "/ok"), std::nullopt, std::nullopt, "SSL certificate problem"}}) {
    farview::device::UrlRequest request;
    request.url = c.url;
    request.timeoutSeconds = 10;
    std::optional<SyncUrlLoaderResponse> response;
    std::string error;
    const std::optional<std::string> body = SyncUrlLoader::send(request, &response, &error, platform->httpsClient());
    EXPECT_EQ(c.body, body) << c.url;
    EXPECT_EQ(c.status, response ? std::optional<int>(response->statusCode()) : std::nullopt) << c.url;
    EXPECT_EQ(c.error.empty(), error.empty()) << c.url << ": " << error;
    EXPECT_TRUE(error.starts_with(c.error)) << c.url << ": " << error;
  }
  EXPECT_FALSE(mainLoopWorkRan);
  loop.poll();
  EXPECT_TRUE(mainLoopWorkRan);
}

TEST(PlatformHttpsRequestiOS, IsSentAtMostOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        farview::device::HttpsClient client;
        MainLoop loop;
        PlatformHttpsRequestiOS request("https://127.0.0.1:9/", "", nullptr, client, loop);
        request.send();
        request.send();
      },
      "!m_loader");
}

}  // namespace
}  // namespace Tessera
