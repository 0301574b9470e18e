// The delegate proxies bring every call to the main thread: from another thread posted, unchanged and
// in order; on the main thread at once; to the delegate of the moment of delivery. Log lines are
// always posted and cut on a character boundary. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraDelegateProxy.h"
#include "device/text/Utf8.h"
#include "tests/binding/ClientApiRig.h"

namespace {

using namespace std::chrono_literals;

// Every call it receives, as text, and whether each came on the main thread.
struct Recorder : TesseraDelegate, TesseraConnectionDelegate, TesseraLogDelegate {
  std::vector<std::string> seen;
  bool allOnMainThread = true;
  const TesseraConnection* connection = nullptr;

  void note(const std::string& text) {
    seen.push_back(text);
    allOnMainThread = allOnMainThread && Tessera::isMainThread();
  }
  void tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>&) override { note("message"); }
  void tesseraDidStop(TesseraViewController&) override { note("stop"); }
  void tesseraTopPageDidChange(TesseraViewController&, int) override { note("top"); }
  void tesseraMouseClickedAtX(int x, int y) override { note("click " + std::to_string(x) + " " + std::to_string(y)); }
  void tesseraConnectionLoginDidSucceed(TesseraConnection&, const Json::Value&) override { note("login"); }
  void tesseraConnectionDidFail(TesseraConnection& c, int error, const Json::Value& response) override {
    connection = &c;
    note("failed " + std::to_string(error) + (response.isNull() ? " none" : " response"));
  }
  void tesseraConnectionDidDisconnect(TesseraConnection&) override { note("disconnected"); }
  void broker_log(const std::string& line) override { note("log " + line); }
};

// A view controller's delegate that takes no log lines.
struct QuietDelegate : TesseraDelegate {
  int clicks = 0;
  void tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>&) override {}
  void tesseraDidStop(TesseraViewController&) override {}
  void tesseraTopPageDidChange(TesseraViewController&, int) override {}
  void tesseraMouseClickedAtX(int, int) override { ++clicks; }
};

class TesseraDelegateProxyThreads : public farview::test::ClientApiFixture {
 protected:
  void SetUp() override {
    ClientApiFixture::SetUp();
    if (IsSkipped()) return;
    proxy = TesseraDelegateProxy::create();
    proxy->setRealTesseraDelegate(recorder);
  }

  // Runs fn on a thread of its own and waits for it to end.
  static void onAnotherThread(const std::function<void()>& fn) { std::thread(fn).join(); }

  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<TesseraDelegateProxy> proxy;
};

TEST_F(TesseraDelegateProxyThreads, CallsFromAnotherThreadArriveOnTheMainLoopUnchangedAndInOrder) {
  TesseraBrokerDef brokerDef;
  brokerDef.serverURL = "https://127.0.0.1:9";
  std::shared_ptr<TesseraBroker> broker = TesseraBroker::brokerWithDef(&brokerDef);
  TesseraConnectionDef def;
  def.delegate = recorder;
  std::shared_ptr<TesseraConnection> connection = TesseraConnection::connectionThroughBroker(broker, &def);
  ASSERT_TRUE(connection);

  onAnotherThread([&] {
    proxy->tesseraMouseClickedAtX(120, 45);
    connection->delegateProxy()->tesseraConnectionDidFail(*connection, 4, Json::Value());
    proxy->tesseraMouseClickedAtX(-3, 0);
  });
  // The poster never waits for the main thread: nothing has arrived yet.
  EXPECT_TRUE(recorder->seen.empty());
  // The posted call keeps its sender: the application may let it go meanwhile.
  std::weak_ptr<TesseraConnection> sender = connection;
  const TesseraConnection* address = connection.get();
  connection.reset();
  EXPECT_FALSE(sender.expired());

  ASSERT_TRUE(runMainLoopUntil([&] { return recorder->seen.size() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"click 120 45", "failed 4 none", "click -3 0"}), recorder->seen);
  EXPECT_TRUE(recorder->allOnMainThread);
  EXPECT_EQ(address, recorder->connection);
  // Let go one turn after its call, on the main thread.
  ASSERT_TRUE(runMainLoopUntil([&] { return sender.expired(); }));
}

TEST_F(TesseraDelegateProxyThreads, TheDelegateOfTheMomentOfDeliveryReceivesTheCall) {
  auto second = std::make_shared<Recorder>();
  onAnotherThread([&] { proxy->tesseraMouseClickedAtX(1, 2); });
  proxy->setRealTesseraDelegate(second);
  turnMainLoop();
  EXPECT_TRUE(recorder->seen.empty());
  EXPECT_EQ(std::vector<std::string>{"click 1 2"}, second->seen);

  // A delegate gone by the time of delivery counts as none.
  onAnotherThread([&] { proxy->tesseraMouseClickedAtX(3, 4); });
  std::weak_ptr<Recorder> gone = second;
  second.reset();
  EXPECT_TRUE(gone.expired());
  turnMainLoop();
  // No delegate at all: dropped too, on both roads.
  proxy->setRealTesseraDelegate(std::weak_ptr<TesseraDelegate>());
  proxy->tesseraMouseClickedAtX(5, 6);
  onAnotherThread([&] { proxy->tesseraMouseClickedAtX(7, 8); });
  turnMainLoop();
  EXPECT_TRUE(recorder->seen.empty());
}

TEST_F(TesseraDelegateProxyThreads, AMainThreadCallRunsAtOnceBeforeCallsPostedEarlier) {
  onAnotherThread([&] { proxy->tesseraMouseClickedAtX(1, 1); });
  proxy->tesseraMouseClickedAtX(2, 2);
  EXPECT_EQ(std::vector<std::string>{"click 2 2"}, recorder->seen);
  turnMainLoop();
  EXPECT_EQ((std::vector<std::string>{"click 2 2", "click 1 1"}), recorder->seen);
}

TEST_F(TesseraDelegateProxyThreads, LogLinesArePostedAndCutOnACharacterBoundary) {
  // 300 bytes: ASCII, then two-byte characters; the first of them starts at byte `ascii`.
  struct Case {
    std::size_t ascii;
    std::size_t kept;  // bytes that arrive
  };
  for (const Case& c : {Case{253, 255}, Case{254, 254}, Case{255, 255}}) {
    std::string text(c.ascii, 'a');
    while (text.size() < 300) text += "\xC3\xA9";  // é
    recorder->seen.clear();
    onAnotherThread([&] { proxy->log("%s", text.c_str()); });
    turnMainLoop();
    ASSERT_EQ(1u, recorder->seen.size()) << c.ascii;
    const std::string line = recorder->seen[0].substr(4);
    EXPECT_EQ(text.substr(0, c.kept), line) << c.ascii;
    EXPECT_TRUE(farview::device::isValidUtf8(line)) << c.ascii;
  }

  // Also from the main thread the line is posted, and the delegate is read when it arrives.
  recorder->seen.clear();
  proxy->log("socket error %d", 104);
  EXPECT_TRUE(recorder->seen.empty());
  turnMainLoop();
  EXPECT_EQ(std::vector<std::string>{"log socket error 104"}, recorder->seen);

  // A delegate that takes no log lines drops them, and still gets its calls.
  auto quiet = std::make_shared<QuietDelegate>();
  proxy->setRealTesseraDelegate(quiet);
  onAnotherThread([&] {
    proxy->log("dropped");
    proxy->tesseraMouseClickedAtX(9, 9);
  });
  turnMainLoop();
  EXPECT_EQ(1, quiet->clicks);
  EXPECT_EQ(std::vector<std::string>{"log socket error 104"}, recorder->seen);
}

}  // namespace
