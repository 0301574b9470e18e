// The view controller with the binding's own engine hooks, against the Python broker and session
// server: what a session attached to it reports, exactly while it stays attached.

#include "binding/TesseraViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binding/MainThread.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraView.h"
#include "engine/session/client.h"
#include "tests/binding-hooks/ScreenRig.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/hooks/SessionFixture.h"

namespace {

using farview::test::Bytes;
using farview::test::PeerProcess;
using farview::test::bytesOf;
using farview::test::sendStep;
using farview::test::serverMessage;


// What the application hears, in order, all on the main thread.
struct Heard : TesseraDelegate, TesseraConnectionDelegate {
  std::vector<std::string> seen;
  std::vector<Bytes> messages;
  bool allOnMainThread = true;
  std::function<void()> onFailure;

  void note(const std::string& text) {
    seen.push_back(text);
    allOnMainThread = allOnMainThread && Tessera::isMainThread();
  }
  void tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>& data) override {
    messages.push_back(data);
    note("message");
  }
  void tesseraDidStop(TesseraViewController&) override { note("stop"); }
  void tesseraTopPageDidChange(TesseraViewController&, int index) override { note("top " + std::to_string(index)); }
  void tesseraMouseClickedAtX(int x, int y) override { note("click"); }
  void tesseraConnectionLoginDidSucceed(TesseraConnection&, const Json::Value&) override { note("login"); }
  void tesseraConnectionDidFail(TesseraConnection&, int error, const Json::Value& response) override {
    note("failed " + std::to_string(error) + (response.isNull() ? " nil" : " response"));
    if (onFailure) onFailure();
  }
  void tesseraConnectionDidDisconnect(TesseraConnection&) override { note("disconnected"); }
};

Json::Value waitForStep(const std::string& type, int count = 1) {
  Json::Value step;
  step["wait_for"]["type"] = type;
  step["wait_for"]["count"] = count;
  return step;
}

Json::Value script(std::initializer_list<Json::Value> steps) {
  Json::Value list(Json::arrayValue);
  for (const Json::Value& step : steps) list.append(step);
  return list;
}

Json::Value resetStep() {
  Json::Value step;
  step["reset"] = true;
  return step;
}

class ViewControllerHooks : public farview::test::SessionApiFixture {
 protected:
  void SetUp() override {
    SessionApiFixture::SetUp();
    if (IsSkipped()) return;
    addSecret(farview::test::SCREEN_TOKEN);
    viewController = TesseraViewController::create();
    viewController->setView(TesseraView::create(farview::device::Rect(0, 0, 320, 460)));
    viewController->setTesseraDelegate(heard);
  }
  void TearDown() override {
    viewController.reset();
    connection.reset();
    broker.reset();
    SessionApiFixture::TearDown();
  }

  // A logged-in connection to a session server that plays `script` once the session has started; its
  // delegate is `to` (null: the view controller's).
  void logIn(const Json::Value& script, std::shared_ptr<Heard> to = nullptr) {
    if (!to) to = heard;
    Json::Value scenario;
    scenario["script"] = script;
    session = PeerProcess::sessionServer(scenario);
    connection = connectionTo(*session, to);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->connect());
    ASSERT_TRUE(runMainLoopUntil([&] { return !to->seen.empty() && to->seen.back() == "login"; }));
  }

  bool waitFor(const std::string& what) {
    return runMainLoopUntil([&] { return std::find(heard->seen.begin(), heard->seen.end(), what) != heard->seen.end(); });
  }

  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  std::shared_ptr<TesseraViewController> viewController;
  std::shared_ptr<TesseraConnection> connection;
  std::unique_ptr<PeerProcess> session;
};

using farview::test::Strings;

TEST_F(ViewControllerHooks, ServerMessagesReachTheDelegateAndAHealthyDetachGivesNothing) {
  const Bytes first = bytesOf("Tfirst");
  const Bytes second = bytesOf("Tsecond");
  logIn(script({waitForStep("v"), sendStep(serverMessage("server_message", first)),
                sendStep(serverMessage("server_message", {})), sendStep(serverMessage("server_message", second))}));
  // Senders send nothing before the receive thread runs.
  viewController->sendCommand("before");
  viewController->setTesseraConnection(connection);
  EXPECT_EQ(connection, viewController->tesseraConnection());
  ASSERT_TRUE(runMainLoopUntil([&] { return heard->messages.size() >= 2; }));
  EXPECT_EQ((std::vector<Bytes>{first, second}), heard->messages);
  // A command is finished text: nothing in it is a format.
  viewController->sendCommand("go 100%s%n");
  // (The session start sent the clipboard first.)
  EXPECT_EQ("go 100%s%n", session->waitForMessage("c", 1)["text"].asString());

  viewController->setTesseraConnection(nullptr);
  EXPECT_EQ(nullptr, viewController->tesseraConnection());
  turnMainLoop();
  EXPECT_EQ((Strings{"login", "message", "message"}), heard->seen);
  EXPECT_TRUE(heard->allOnMainThread);
}

TEST_F(ViewControllerHooks, AViewControllerDestroyedMidSessionGetsNothing) {
  // After the session start's clipboard command and one more, a message and the socket reset.
  logIn(script({waitForStep("v"), sendStep(serverMessage("server_message", bytesOf("Tone"))), waitForStep("c", 2),
                sendStep(serverMessage("server_message", bytesOf("Ttwo"))), resetStep()}));
  viewController->setTesseraConnection(connection);
  ASSERT_TRUE(waitFor("message"));
  turnMainLoop();
  const std::weak_ptr<TesseraViewController> gone = viewController;
  viewController.reset();
  ASSERT_TRUE(gone.expired());
  // The session goes on without it, then ends with the socket reset: nothing reaches the delegate.
  ClientHandle client = connection->cppConnection().getClient();
  client_command(client, "next");
  ASSERT_TRUE(runMainLoopUntil([&] { return !client_is_running(client); }));
  turnMainLoop();
  EXPECT_EQ((Strings{"login", "message"}), heard->seen);
}

// The receive thread's failure and stop race the main thread's detach.
class ViewControllerHooksThreads : public ViewControllerHooks {};

TEST_F(ViewControllerHooksThreads, ASocketResetGivesFourWithoutResponseThenTheStopAlsoWhenDetachedInside) {
  for (bool detachInside : {false, true}) {
    SCOPED_TRACE(detachInside ? "detached inside the failure" : "left attached");
    heard->seen.clear();
    heard->onFailure = [&] {
      if (detachInside) viewController->setTesseraConnection(nullptr);
    };
    logIn(script({waitForStep("v"), resetStep()}));
    viewController->setTesseraConnection(connection);
    ASSERT_TRUE(waitFor("stop"));
    EXPECT_EQ((Strings{"login", "failed 4 nil", "stop"}), heard->seen);
    viewController->setTesseraConnection(nullptr);
    connection.reset();
    turnMainLoop();
    EXPECT_EQ((Strings{"login", "failed 4 nil", "stop", "disconnected"}), heard->seen);
    EXPECT_TRUE(heard->allOnMainThread);
  }
}

TEST_F(ViewControllerHooksThreads, SwitchingToAnotherConnectionWhileTheFirstFailsNeverReportsOnTheSecond) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    heard->seen.clear();
    // A: its socket is reset once the view controller's command arrives.
    logIn(script({waitForStep("v"), waitForStep("c", 2), resetStep()}));
    const std::shared_ptr<TesseraConnection> first = std::move(connection);
    const std::unique_ptr<PeerProcess> firstSession = std::move(session);
    const auto second = std::make_shared<Heard>();
    logIn(script({}), second);
    viewController->setTesseraConnection(first);
    ASSERT_TRUE(runMainLoopUntil([&] { return viewController->runningClient() != nullptr; }));
    ClientHandle firstClient = first->cppConnection().getClient();
    viewController->sendCommand("fail");
    viewController->setTesseraConnection(connection);
    ASSERT_TRUE(runMainLoopUntil([&] { return !client_is_running(firstClient); }));
    turnMainLoop();
    EXPECT_EQ(Strings{"login"}, second->seen);
    viewController->setTesseraConnection(nullptr);
    turnMainLoop();
    EXPECT_EQ(Strings{"login"}, second->seen);
  }
}

}  // namespace
