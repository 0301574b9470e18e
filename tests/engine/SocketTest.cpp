#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "engine/io/Socket.h"
#include "tests/support/Loopback.h"
#include "tests/support/ThreadProbe.h"
#include "tests/support/Wait.h"

namespace {

using farview::test::Bytes;
using farview::test::KernelWait;
using farview::test::LoopbackListener;
using farview::test::LoopbackPeer;
using farview::test::RefusingPort;
using Clock = std::chrono::steady_clock;
using Connected = farview::test::ConnectedPair<hearth::Socket>;

// Exposes the descriptor, for tests that check what the socket set on it.
class InspectableSocket : public hearth::Socket {
 public:
  using hearth::Socket::descriptor;
};

TEST(Socket, NewSocketIsClosedAndReadsNothing) {
  hearth::Socket socket;
  EXPECT_FALSE(socket.isOpen());
  EXPECT_EQ(socket.getErrorCode(), 0);
  EXPECT_FALSE(socket.isSslStarted());
  EXPECT_EQ(socket.getSslError(), 0);
  hearth::byte byte = 0;
  EXPECT_EQ(socket.read(&byte, 1), 0);
  socket.write(&byte, 1);
  socket.setReceiveTimeout(1000);
  socket.close();
  EXPECT_EQ(socket.getErrorCode(), 0);
}

TEST(Socket, ConnectsWithNoDelayAndExchangesBytes) {
  farview::test::ConnectedPair<InspectableSocket> c;
  ASSERT_TRUE(c.peer.valid());
  InspectableSocket& socket = c.socket;
  LoopbackPeer& peer = c.peer;
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(getsockopt(socket.descriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
  EXPECT_EQ(noDelay, 1);

  const hearth::byte out[] = {1, 2, 3};
  socket.write(out, 3);
  EXPECT_EQ(peer.receive(3), (Bytes{1, 2, 3}));
  peer.send(Bytes{9, 8, 7, 6});
  hearth::byte in[4] = {};
  EXPECT_EQ(socket.read(in, 4), 4);
  EXPECT_EQ(Bytes(in, in + 4), (Bytes{9, 8, 7, 6}));
  EXPECT_EQ(socket.read(in, 0), 0);

  // The end of the stream is a read of 0 with no error code.
  peer.close();
  EXPECT_EQ(socket.read(in, 1), 0);
  EXPECT_EQ(socket.getErrorCode(), 0);
}

TEST(Socket, RefusedPortFailsAtOnceWithOneAttempt) {
  RefusingPort refusing;
  hearth::Socket socket;
  const auto start = Clock::now();
  EXPECT_FALSE(socket.connect("127.0.0.1", refusing.port(), true, 0));
  // A second attempt would come only after a one-second pause.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_FALSE(socket.isOpen());
  EXPECT_EQ(socket.getErrorCode(), ECONNREFUSED);
}

TEST(Socket, RetryConnectsOnAFreshSocketAfterARefusal) {
  RefusingPort refusing;
  LoopbackListener other;
  hearth::Socket socket;
  // Start from an open descriptor to see that connect drops it first.
  ASSERT_TRUE(socket.connect("127.0.0.1", other.port(), true, 0));
  // The port starts listening during the pause between the first and the second attempt.
  const pid_t connecting = farview::test::currentThreadId();
  std::thread opener([&refusing, connecting] {
    EXPECT_TRUE(farview::test::waitUntil([&] { return farview::test::isBlockedIn(connecting, KernelWait::Sleep); }));
    refusing.listen();
  });
  const bool connected = socket.connect("127.0.0.1", refusing.port(), true, 1);
  opener.join();
  EXPECT_TRUE(connected);
  EXPECT_EQ(socket.getErrorCode(), 0);
  EXPECT_TRUE(socket.isOpen());
}

TEST(Socket, NonBlockingSocketReadsWhatIsThere) {
  Connected c(false);
  ASSERT_TRUE(c.peer.valid());
  hearth::byte in[4] = {};
  EXPECT_EQ(c.socket.read(in, 4), 0);
  EXPECT_EQ(c.socket.getErrorCode(), 0);
}

TEST(Socket, ReceiveTimeoutFailsASilentRead) {
  Connected c;
  ASSERT_TRUE(c.peer.valid());
  hearth::Socket& socket = c.socket;
  LoopbackPeer& peer = c.peer;
  socket.setReceiveTimeout(200000);
  hearth::byte in[1] = {};
  EXPECT_EQ(socket.read(in, 1), 0);
  EXPECT_TRUE(socket.getErrorCode() == ETIMEDOUT || socket.getErrorCode() == EAGAIN) << socket.getErrorCode();

  // Without the time-out, the next read waits for the data.
  socket.setReceiveTimeout(0);
  peer.send(Bytes{5});
  EXPECT_EQ(socket.read(in, 1), 1);
}

TEST(Socket, ReceiveTimeoutBoundsTheWholeRead) {
  Connected c;
  ASSERT_TRUE(c.peer.valid());
  hearth::Socket& socket = c.socket;
  LoopbackPeer& peer = c.peer;
  // A peer that drips one byte every 150 ms would keep a per-call time-out of 300 ms waiting for 6 s.
  std::atomic<bool> stop{false};
  std::thread dripper([&] {
    for (int i = 0; i < 40 && !stop; ++i) {
      peer.send(Bytes{1});
      std::this_thread::sleep_for(std::chrono::milliseconds(150));  // paces the peer on purpose
    }
  });
  socket.setReceiveTimeout(300000);
  hearth::byte in[40] = {};
  const auto start = Clock::now();
  EXPECT_EQ(socket.read(in, 40), 0);
  const auto took = Clock::now() - start;
  stop = true;
  dripper.join();
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(socket.getErrorCode(), ETIMEDOUT);
}

TEST(Socket, WriteToAClosedPeerRaisesNoSignal) {
  // Run with SIGPIPE at its default action in a child, where a signal would end the process.
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_DFL);
        LoopbackListener listener;
        std::signal(SIGPIPE, SIG_DFL);
        hearth::Socket socket;
        if (!socket.connect("127.0.0.1", listener.port(), true, 0)) std::_Exit(2);
        listener.accept().close();
        const Bytes data(1 << 16, 0);
        // Writes until the peer's reset has come back and a write fails.
        farview::test::waitUntil([&] {
          socket.write(data.data(), static_cast<int>(data.size()));
          return socket.getErrorCode() != 0;
        });
        std::_Exit(socket.getErrorCode() == EPIPE || socket.getErrorCode() == ECONNRESET ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Socket, ListensOnAPort) {
  hearth::Socket socket;
  EXPECT_TRUE(socket.listen(0));
  EXPECT_TRUE(socket.isOpen());
  EXPECT_FALSE(socket.listen(70000));
  EXPECT_FALSE(socket.isOpen());
}

TEST(SocketThreads, CloseEndsABlockedRead) {
  Connected c;
  ASSERT_TRUE(c.peer.valid());
  hearth::Socket& socket = c.socket;
  LoopbackPeer& peer = c.peer;
  std::atomic<int> result{-1};
  std::atomic<pid_t> readerId{0};
  std::thread reader([&] {
    readerId = farview::test::currentThreadId();
    hearth::byte in[8];
    result = socket.read(in, 8);
  });
  EXPECT_TRUE(farview::test::waitUntil([&] {
    return readerId != 0 && farview::test::isBlockedIn(readerId, KernelWait::Receive);
  }));
  socket.close();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(socket.isOpen());
  // The peer sees the connection end.
  EXPECT_TRUE(peer.receiveAll().empty());
}

TEST(SocketThreads, TwoThreadsCloseAtOnce) {
  for (int round = 0; round < 50; ++round) {
    Connected c;
    ASSERT_TRUE(c.peer.valid());
    std::thread a([&] { c.socket.close(); });
    std::thread b([&] { c.socket.close(); });
    a.join();
    b.join();
    EXPECT_FALSE(c.socket.isOpen());
  }
}

// Both ends' buffers bounded (well above a loopback segment, so that the window keeps moving), so
// that a write of a few megabytes waits for the peer to read.
template <typename S>
void boundBuffers(farview::test::ConnectedPair<S>& c) {
  const int send = 64 << 10;
  const int receive = 256 << 10;
  ASSERT_EQ(setsockopt(c.socket.descriptor(), SOL_SOCKET, SO_SNDBUF, &send, sizeof send), 0);
  ASSERT_EQ(setsockopt(c.peer.descriptor(), SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive), 0);
}

// A socket whose clock the test runs ahead: a wait can be made to have lasted as long as the test says.
class SteppedClockSocket : public InspectableSocket {
 public:
  void runAhead(Clock::duration by) { m_ahead.fetch_add(by.count()); }

 protected:
  Clock::time_point now() const override { return Clock::now() + Clock::duration(m_ahead.load()); }

 private:
  std::atomic<Clock::rep> m_ahead{0};
};

TEST(Socket, WriteThatMakesNoProgressFailsAndCloses) {
  farview::test::ConnectedPair<InspectableSocket> c;
  ASSERT_TRUE(c.peer.valid());
  boundBuffers(c);
  c.socket.setSendStallTimeout(std::chrono::milliseconds(300));
  const Bytes data(4 << 20, 7);
  const auto start = Clock::now();
  c.socket.write(data.data(), static_cast<int>(data.size()));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(c.socket.getErrorCode(), ETIMEDOUT);
  // The part-written message has put the stream out of step: the peer gets what went out, then the end.
  EXPECT_FALSE(c.socket.isOpen());
  EXPECT_LT(c.peer.receiveAll().size(), data.size());
}

TEST(SocketThreads, SlowProgressIsNoStallHoweverLongTheWrite) {
  farview::test::ConnectedPair<SteppedClockSocket> c;
  ASSERT_TRUE(c.peer.valid());
  boundBuffers(c);
  const auto bound = std::chrono::seconds(60);
  c.socket.setSendStallTimeout(bound);
  Bytes data(4 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  std::atomic<pid_t> writerId{0};
  std::atomic<bool> written{false};
  std::thread writer([&] {
    writerId = farview::test::currentThreadId();
    c.socket.write(data.data(), static_cast<int>(data.size()));
    written = true;
    farview::test::wakeWaiters();
  });
  // A reader that takes a little at a time, each time after the writer has waited for room for half
  // the bound on the socket's clock: never stalled for the bound, stalled for many bounds in all.
  Bytes received;
  Clock::duration stalled{};
  while (received.size() < data.size()) {
    const bool waiting = farview::test::waitUntil([&] {
      return written || (writerId != 0 && farview::test::isBlockedIn(writerId, KernelWait::Poll));
    });
    EXPECT_TRUE(waiting) << "the writer neither finished nor waited for room";
    if (!written) {
      c.socket.runAhead(bound / 2);
      stalled += bound / 2;
    }
    const Bytes part = c.peer.receive(std::min<size_t>(64 << 10, data.size() - received.size()));
    if (part.empty()) break;
    received.insert(received.end(), part.begin(), part.end());
  }
  writer.join();
  EXPECT_EQ(c.socket.getErrorCode(), 0);
  EXPECT_TRUE(c.socket.isOpen());
  EXPECT_EQ(received, data);
  EXPECT_GT(stalled, 4 * bound) << "the write should have waited for room for longer than the bound, in all";
}

}  // namespace
