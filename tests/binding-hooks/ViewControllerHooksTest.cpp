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
#include "tests/binding/ViewRig.h"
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
  std::function<void()> onLogin;
  std::function<void()> onTop;

  void note(const std::string& text) {
    seen.push_back(text);
    allOnMainThread = allOnMainThread && Tessera::isMainThread();
  }
  void tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>& data) override {
    messages.push_back(data);
    note("message");
  }
  void tesseraDidStop(TesseraViewController&) override { note("stop"); }
  void tesseraTopPageDidChange(TesseraViewController&, int index) override {
    note("top " + std::to_string(index));
    if (onTop) onTop();
  }
  void tesseraMouseClickedAtX(int x, int y) override { note("click"); }
  void tesseraConnectionLoginDidSucceed(TesseraConnection&, const Json::Value&) override {
    note("login");
    if (onLogin) onLogin();
  }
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

// Picture messages of the two-tone stream's pictures, in order, each saying host window `topWindow(n)`.
Json::Value pictureMessages(const farview::test::TwoToneStream& stream, const std::function<int(size_t)>& topWindow) {
  Json::Value messages(Json::arrayValue);
  for (size_t n = 0; n < stream.pictures.size(); ++n) {
    for (const Bytes& unit : stream.pictures[n]) {
      messages.append(farview::test::pictureMessage(unit, topWindow(n), 160, 120));
    }
  }
  return messages;
}

// What was heard, without the top-window changes.
std::vector<std::string> withoutTops(const std::vector<std::string>& seen) {
  std::vector<std::string> out;
  for (const std::string& what : seen) {
    if (!what.starts_with("top ")) out.push_back(what);
  }
  return out;
}

class ViewControllerHooks : public farview::test::SessionApiFixture {
 protected:
  // OpenGL ES 2: its display link draws the view's pictures (and so reports the top window) without
  // the view being on a screen; on the canvas a view draws only in a screen's display pass.
  Tessera::PlatformiOS* processPlatform() override { return farview::test::clientPlatform(true); }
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
  // Until a top-window change was heard: the view drew a picture.
  bool waitForATop() {
    return runMainLoopUntil([&] {
      return std::any_of(heard->seen.begin(), heard->seen.end(), [](const std::string& s) { return s.starts_with("top "); });
    });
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

// Every sender, as the application might call it.
void sendEverything(TesseraViewController& viewController, const std::string& command) {
  viewController.sendCommand(command);
  viewController.sendScancodeEvent(TesseraViewController::scancodeSpace());
  viewController.sendUnicodeEvent(0xE9);
  viewController.sendMouseClickX(10, 10, 1);
  viewController.sendMouseMoveX(20, 20);
  viewController.scrollX(0, -40);
  viewController.sendScrollToTop();
}

TEST_F(ViewControllerHooks, SendersSendNothingBeforeTheReceiveThreadRuns) {
  session = PeerProcess::sessionServer();
  connection = connectionTo(*session, heard);
  ASSERT_TRUE(connection);
  // Attached before the login, so that the session starts inside it: the application hears of the login
  // first, while the session client is connected but its receive thread not yet started.
  viewController->setTesseraConnection(connection);
  sendEverything(*viewController, "before the login");
  bool connectedNotRunning = false;
  heard->onLogin = [&] {
    ClientHandle client = connection->cppConnection().getClient();
    connectedNotRunning = connection->cppConnection().isConnected() && !client_is_running(client);
    sendEverything(*viewController, "inside the login");
  };
  ASSERT_TRUE(connection->connect());
  ASSERT_TRUE(runMainLoopUntil([&] { return viewController->runningClient() != nullptr; }));
  EXPECT_TRUE(connectedNotRunning);
  viewController->sendCommand("running");
  ASSERT_EQ("running", session->waitForMessage("c", 1)["text"].asString());
  // The session start's viewport and clipboard, then the command.
  std::vector<std::string> arrived;
  for (const Json::Value& message : session->events("message")) arrived.push_back(message["type"].asString());
  EXPECT_EQ((Strings{"v", "c", "c"}), arrived);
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

TEST_F(ViewControllerHooks, ATopWindowChangeGivesTheDelegateCallThenAViewport) {
  const farview::test::TwoToneStream stream = farview::test::twoToneStream("hooks-one-picture.h264", {60}, {180});
  logIn(script({waitForStep("v"), farview::test::scriptStep("send_many", pictureMessages(stream, [](size_t) {
                  return 3;
                }))}));
  // The delegate's own command goes out inside its call: before the refit's viewport.
  heard->onTop = [&] { viewController->sendCommand("top heard"); };
  viewController->setTesseraConnection(connection);
  ASSERT_TRUE(waitFor("top 3"));
  ASSERT_FALSE(session->waitForMessage("v", 1).isNull());
  std::vector<std::string> order;
  for (const Json::Value& message : session->events("message")) {
    const std::string type = message["type"].asString();
    if (type == "v" || (type == "c" && message["text"] == "top heard")) order.push_back(type);
  }
  EXPECT_EQ((Strings{"v", "c", "v"}), order);
  viewController->setTesseraConnection(nullptr);
  turnMainLoop();
  EXPECT_EQ((Strings{"login", "top 3"}), heard->seen);
}

// The receive thread's failure and stop race the main thread's detach.
class ViewControllerHooksThreads : public ViewControllerHooks {};

TEST_F(ViewControllerHooksThreads, ASocketResetOrDroppedGivesFourWithoutResponseThenTheStopAlsoWhenDetachedInside) {
  struct Round {
    const char* end;  // the session server's last step: "reset" (RST) or "close" (end of stream)
    bool detachInside;
  };
  for (const Round& round : {Round{"reset", false}, Round{"reset", true}, Round{"close", false}, Round{"close", true}}) {
    SCOPED_TRACE(std::string(round.end) + (round.detachInside ? ", detached inside the failure" : ", left attached"));
    heard->seen.clear();
    heard->onFailure = [&] {
      if (round.detachInside) viewController->setTesseraConnection(nullptr);
    };
    Json::Value ending;
    ending[round.end] = true;
    logIn(script({waitForStep("v"), ending}));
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

// The view's ticks draw pictures (each reporting a top-window change under the display lock) while the
// session is detached, or while its socket is reset and the receive thread cleans up.
TEST_F(ViewControllerHooksThreads, SessionsStoppedWhileTicksDrawShowNoLockOrderInversion) {
  const farview::test::TwoToneStream stream =
      farview::test::twoToneStream("hooks-ticks.h264", {40, 200, 40, 200, 40, 200}, {200, 40, 200, 40, 200, 40});
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "socket reset" : "detached");
    // Windows of their own in each round: the view reports only a change from what it last drew.
    const int first = reset ? 3 : 1;
    const Json::Value pictures = pictureMessages(stream, [&](size_t n) { return first + static_cast<int>(n % 2); });
    heard->seen.clear();
    // The pictures at the start and again after the view controller's command, then (when asked) the reset.
    Json::Value steps = script({waitForStep("v"), farview::test::scriptStep("send_many", pictures), waitForStep("c", 2),
                                farview::test::scriptStep("send_many", pictures)});
    if (reset) steps.append(resetStep());
    logIn(steps);
    viewController->setTesseraConnection(connection);
    ASSERT_TRUE(waitForATop());
    viewController->sendCommand("more");
    if (reset) {
      ASSERT_TRUE(waitFor("stop"));
      EXPECT_EQ((Strings{"login", "failed 4 nil", "stop"}), withoutTops(heard->seen));
    }
    viewController->setTesseraConnection(nullptr);
    turnMainLoop();
    if (!reset) {
      EXPECT_EQ(Strings{"login"}, withoutTops(heard->seen));
    }
    connection.reset();
    turnMainLoop();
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
