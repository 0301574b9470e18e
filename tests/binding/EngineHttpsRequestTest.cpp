// The engine's HTTPS request on the device platform, against the Python broker: outcomes, failure
// types passed through unchanged, cancellation, and a listener that deletes the request. Also the
// broker's own check: a signed request is accepted, a tampered one refused.
#include <gtest/gtest.h>

#include <memory>

#include "engine/broker/Broker.h"
#include "engine/broker/HttpsRequest.h"
#include "engine/broker/Url.h"
#include "tests/binding/BrokerRig.h"

namespace Tessera {
namespace {

using farview::test::BrokerPeer;
using farview::test::CertKind;

struct Outcome : HttpsRequestListener {
  int calls = 0;
  bool succeeded = false;
  int failure = -1;
  std::string body;
  bool deleteInside = false;
  std::unique_ptr<HttpsRequest> request;

  void onHttpsRequestSucceeded(HttpsRequest& r, const char* data, int length) override {
    EXPECT_EQ(request.get(), &r);
    ++calls;
    succeeded = true;
    body.assign(data, static_cast<std::size_t>(length));
    if (deleteInside) request.reset();
  }
  void onHttpsRequestFailed(HttpsRequest& r, int failureType) override {
    EXPECT_EQ(request.get(), &r);
    ++calls;
    failure = failureType;
    if (deleteInside) request.reset();
  }
};

class EngineHttpsRequest : public farview::test::BrokerFixture {
 protected:
  // A registration request signed for the broker at base, as the broker client makes it.
  std::pair<Url, std::string> signedRegistration(const std::string& base) {
    Url bare(*platform);
    std::string query;
    Broker::signUrl(*platform, Url(*platform, base), BrokerPeer::PRODUCT_KEY, BrokerPeer::PRODUCT_SECRET, "POST",
                    Url(*platform, base + "/register?device=iphone"), bare, query);
    return {bare, query};
  }

  void post(Outcome& outcome, const Url& url, const std::string& body) {
    outcome.request = std::make_unique<HttpsRequest>(*platform, url, body, &outcome);
    outcome.request->setMethod("POST");
    outcome.request->send();
  }
};

TEST_F(EngineHttpsRequest, OutcomesAndFailureTypes) {
  BrokerPeer& broker = startBroker();
  Json::Value scenario;
  scenario["register"].append(Json::Value(Json::objectValue))["status"] = 401;
  BrokerPeer& refusing = startBroker(scenario);
  BrokerPeer& wrongHost = startBroker(Json::Value(Json::objectValue), CertKind::WrongHost);

  struct Case {
    BrokerPeer* peer;
    bool tamper;
    bool succeeds;
    int failure;
  };
  for (const Case& c : {Case{&broker, false, true, -1}, Case{&broker, true, false, HttpsRequestListener::FAILURE_HTTP},
                        Case{&refusing, false, false, HttpsRequestListener::FAILURE_AUTHENTICATION},
                        Case{&wrongHost, false, false, HttpsRequestListener::FAILURE_CONNECTION}}) {
    auto [url, body] = signedRegistration(c.peer->baseUrl());
    // One changed letter of a signed value.
    if (c.tamper) body.replace(body.find("device=iphone"), 13, "device=iphonf");
    Outcome outcome;
    post(outcome, url, body);
    EXPECT_EQ(0, outcome.calls) << "never inside send";
    ASSERT_TRUE(runUntil([&] { return outcome.calls > 0; }));
    outcome.request.reset();
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(1, outcome.calls);
    EXPECT_EQ(c.succeeds, outcome.succeeded);
    EXPECT_EQ(c.failure, outcome.failure);
    if (c.succeeds) {
      EXPECT_NE(std::string::npos, outcome.body.find("\"uid\""));
    }
  }
  // The broker recomputed each signature: it took the signed request and refused the tampered one.
  const std::vector<Json::Value> seen = broker.requests();
  ASSERT_EQ(2u, seen.size());
  EXPECT_TRUE(seen[0]["signature_ok"].asBool()) << seen[0]["problem"];
  EXPECT_FALSE(seen[1]["signature_ok"].asBool());
  EXPECT_EQ("bad signature", seen[1]["problem"].asString());
}

TEST_F(EngineHttpsRequest, CancelledOrUnheardRequestsReportNothing) {
  BrokerPeer& broker = startBroker();
  const auto [url, body] = signedRegistration(broker.baseUrl());

  // No listener: sent, and the outcome is dropped.
  HttpsRequest unheard(*platform, url, body, nullptr);
  unheard.setMethod("POST");
  unheard.send();
  ASSERT_TRUE(broker.waitForRequests("/register", 1));

  // Deleted after send, before the outcome: no callback ever.
  Outcome cancelled;
  post(cancelled, url, body);
  cancelled.request.reset();

  // Deleted by the listener inside its callback.
  Outcome deleting;
  deleting.deleteInside = true;
  post(deleting, url, body);
  ASSERT_TRUE(runUntil([&] { return deleting.calls > 0; }));
  EXPECT_FALSE(deleting.request);
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(0, cancelled.calls);
  EXPECT_EQ(1, deleting.calls);
}

}  // namespace
}  // namespace Tessera
