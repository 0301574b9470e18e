// TesseraBroker against the Python broker over HTTPS with the test CA: registration and its outcomes
// on the main thread, a stored UID, the broker's end during a request and inside its own callback, and
// the signing class function, whose requests the broker's own check accepts.
#include <gtest/gtest.h>

#include "binding/SyncUrlLoader.h"
#include "binding/TesseraBroker.h"
#include "engine/broker/SigningClock.h"
#include "tests/binding/ClientApiRig.h"

namespace {

using farview::test::BrokerPeer;
using farview::test::param;
using namespace std::chrono_literals;

const std::string DEFAULT_UID = "00000000-1111-2222-3333-444444444444";  // the peer's registration answer

struct Registrations : TesseraBrokerDelegate {
  std::vector<std::string> seen;
  bool allOnMainThread = true;
  std::function<void()> onSucceeded;

  void tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker&, const std::string& uid) override {
    seen.push_back("succeeded " + uid);
    allOnMainThread = allOnMainThread && Tessera::isMainThread();
    if (onSucceeded) onSucceeded();
  }
  void tesseraBrokerRegisterDeviceDidFail(TesseraBroker&) override {
    seen.push_back("failed");
    allOnMainThread = allOnMainThread && Tessera::isMainThread();
  }
};

Json::Value registerScenario(const std::vector<Json::Value>& replies) {
  Json::Value scenario;
  for (const Json::Value& reply : replies) scenario["register"].append(reply);
  return scenario;
}

class TesseraBrokerTest : public farview::test::ClientApiFixture {
 protected:
  TesseraBrokerDef def(const BrokerPeer& peer, const std::shared_ptr<TesseraBrokerDelegate>& delegate) {
    TesseraBrokerDef d;
    d.productKey = BrokerPeer::PRODUCT_KEY;
    d.productSecret = BrokerPeer::PRODUCT_SECRET;
    d.serverURL = peer.baseUrl();
    d.delegate = delegate;
    return d;
  }
};

TEST_F(TesseraBrokerTest, RegistersOnTheMainThreadThenAStoredUidAnswersAtOnce) {
  EXPECT_EQ(nullptr, TesseraBroker::brokerWithDef(nullptr));
  BrokerPeer& peer = startBroker();
  auto delegate = std::make_shared<Registrations>();
  const TesseraBrokerDef brokerDef = def(peer, delegate);
  std::shared_ptr<TesseraBroker> broker = TesseraBroker::brokerWithDef(&brokerDef);
  ASSERT_TRUE(broker);
  EXPECT_EQ("", broker->uid());
  EXPECT_FALSE(broker->isDeviceRegistered());
  EXPECT_FALSE(broker->useUDIDWhenRegisteringDevice());
  broker->setUseUDIDWhenRegisteringDevice(true);

  broker->registerDevice();
  EXPECT_TRUE(delegate->seen.empty());
  ASSERT_TRUE(runMainLoopUntil([&] { return !delegate->seen.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"succeeded " + DEFAULT_UID}, delegate->seen);
  EXPECT_TRUE(delegate->allOnMainThread);
  EXPECT_EQ(DEFAULT_UID, broker->uid());
  EXPECT_TRUE(broker->isDeviceRegistered());
  const std::vector<Json::Value> sent = peer.requests("/register");
  ASSERT_EQ(1u, sent.size());
  EXPECT_TRUE(sent[0]["signature_ok"].asBool());
  EXPECT_NE(std::string::npos, sent[0]["body"].asString().find("udid="));

  // A new broker for the same address finds the UID and answers inside registerDevice.
  auto second = std::make_shared<Registrations>();
  const TesseraBrokerDef againDef = def(peer, second);
  std::shared_ptr<TesseraBroker> again = TesseraBroker::brokerWithDef(&againDef);
  again->registerDevice();
  EXPECT_EQ(std::vector<std::string>{"succeeded " + DEFAULT_UID}, second->seen);
  EXPECT_EQ(1u, peer.requests("/register").size());
}

TEST_F(TesseraBrokerTest, FailuresReachTheDelegate) {
  Json::Value notFound, notJson, shortUid;
  notFound["status"] = 404;
  notJson["body"] = "{\"uid\": ";
  shortUid["json"]["uid"] = DEFAULT_UID.substr(1);
  BrokerPeer& peer = startBroker(registerScenario({notFound, notJson, shortUid}));
  auto delegate = std::make_shared<Registrations>();
  const TesseraBrokerDef brokerDef = def(peer, delegate);
  std::shared_ptr<TesseraBroker> broker = TesseraBroker::brokerWithDef(&brokerDef);
  for (const char* what : {"404", "not JSON", "35-character uid"}) {
    const std::size_t before = delegate->seen.size();
    broker->registerDevice();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->seen.size() > before; })) << what;
    EXPECT_EQ("failed", delegate->seen.back()) << what;
    EXPECT_FALSE(broker->isDeviceRegistered()) << what;
  }
  EXPECT_TRUE(delegate->allOnMainThread);
}

TEST_F(TesseraBrokerTest, ABrokerDestroyedDuringItsRequestSaysNothing) {
  Json::Value slow;
  slow["json"]["uid"] = DEFAULT_UID;
  slow["delay"] = 0.5;  // late on purpose: the broker goes while its request is under way
  BrokerPeer& peer = startBroker(registerScenario({slow}));
  auto first = std::make_shared<Registrations>();
  const TesseraBrokerDef firstDef = def(peer, first);
  std::shared_ptr<TesseraBroker> broker = TesseraBroker::brokerWithDef(&firstDef);
  broker->registerDevice();
  ASSERT_TRUE(peer.waitForRequests("/register", 1));
  broker.reset();

  // A second broker's request, sent later and answered later: once it has its answer, the first one's
  // would have come before it.
  auto second = std::make_shared<Registrations>();
  const TesseraBrokerDef secondDef = def(peer, second);
  std::shared_ptr<TesseraBroker> later = TesseraBroker::brokerWithDef(&secondDef);
  later->registerDevice();
  ASSERT_TRUE(runMainLoopUntil([&] { return !second->seen.empty(); }));
  EXPECT_TRUE(first->seen.empty());
}

TEST_F(TesseraBrokerTest, ABrokerLetGoInsideItsSuccessLivesUntilTheNextTurn) {
  BrokerPeer& peer = startBroker();
  auto delegate = std::make_shared<Registrations>();
  const TesseraBrokerDef brokerDef = def(peer, delegate);
  for (const char* road : {"registration reply", "stored UID"}) {
    std::shared_ptr<TesseraBroker> broker = TesseraBroker::brokerWithDef(&brokerDef);
    std::weak_ptr<TesseraBroker> watch = broker;
    bool aliveAfterTheCall = false;
    delegate->onSucceeded = [&] {
      broker.reset();
      aliveAfterTheCall = !watch.expired();
    };
    const std::size_t before = delegate->seen.size();
    TesseraBroker* const raw = broker.get();
    raw->registerDevice();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->seen.size() > before; })) << road;
    EXPECT_TRUE(aliveAfterTheCall) << road;
    ASSERT_TRUE(runMainLoopUntil([&] { return watch.expired(); })) << road;
  }
}

TEST_F(TesseraBrokerTest, ASignedPostPassesTheBrokersOwnCheckAndATamperedOneDoesNot) {
  BrokerPeer& peer = startBroker();
  const std::string address = peer.baseUrl() + "/register?device=iphone";
  const farview::device::UrlRequest request =
      TesseraBroker::signURL(address, "Post", peer.baseUrl(), BrokerPeer::PRODUCT_KEY, BrokerPeer::PRODUCT_SECRET);
  EXPECT_EQ("POST", request.method);
  EXPECT_EQ(peer.baseUrl() + "/register", request.url);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
                {"Content-Length", std::to_string(request.body.size())}}),
            request.headers);
  EXPECT_DOUBLE_EQ(5.0, request.timeoutSeconds);
  EXPECT_TRUE(request.useProtocolCachePolicy);

  struct Case {
    const char* what;
    std::string from, to;  // a change to the body, of the same length
    int status;
  };
  for (const Case& c : {Case{"as signed", "", "", 200}, Case{"tampered", "device=iphone", "device=iPhone", 403}}) {
    farview::device::UrlRequest sent = request;
    if (!c.from.empty()) sent.body.replace(sent.body.find(c.from), c.from.size(), c.to);
    std::optional<SyncUrlLoaderResponse> response;
    std::string error;
    SyncUrlLoader::send(sent, &response, &error, platformObject().httpsClient());
    ASSERT_TRUE(response) << c.what << ": " << error;
    EXPECT_EQ(c.status, response->statusCode()) << c.what;
  }
  const std::vector<Json::Value> received = peer.requests("/register");
  ASSERT_EQ(2u, received.size());
  EXPECT_EQ(0u, received[0]["canonical"].asString().rfind("POST\n", 0));
  EXPECT_EQ("iphone", param(received[0], "device"));
}

TEST_F(TesseraBrokerTest, TheGetFormCarriesTheQueryOfAnIndependentSigner) {
  Tessera::setSigningClock([] { return int64_t{1700000123}; });
  const std::string server = "https://broker.example:8443";
  const std::string address = server + "/run?device=iphone&region=auto";
  Json::Value input(Json::arrayValue);
  std::vector<farview::device::UrlRequest> ours;
  // Any case of "get", and no method at all, give the same GET.
  for (const char* method : {"get", "Get", ""}) {
    ours.push_back(TesseraBroker::signURL(address, method, server, BrokerPeer::PRODUCT_KEY, BrokerPeer::PRODUCT_SECRET));
  }
  input.append(farview::test::signerCase(platformObject(), "GET", address, 1700000123, ""));
  const Json::Value theirs = farview::test::signWithPython(input);
  ASSERT_TRUE(theirs.isArray());
  const std::string expected = theirs[0]["url"].asString() + "?" + theirs[0]["body"].asString();
  addSecret(theirs[0]["canonical"].asString());
  for (const farview::device::UrlRequest& request : ours) {
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ(expected, request.url);
    EXPECT_TRUE(request.body.empty());
    EXPECT_TRUE(request.headers.empty());
  }
}

// Outside the fixture, which holds standard error that a death test reads.
TEST(TesseraBrokerSigning, AnotherMethodIsAProgrammingError) {
  if (farview::test::clientPlatform() == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TesseraBroker::signURL("https://b.example/run", "PUT", "https://b.example", "k", "s"), "false");
}

}  // namespace
