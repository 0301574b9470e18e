/*
 * Checks the message queue and the loop that runs it on its own thread. Messages are a variant of
 * work and stop. The queue receives from the front, push_front puts a message ahead of the others,
 * and clear reports how many it dropped. The loop passes each received message to a functor until
 * the functor returns Stop. Recorder shares state with the test under its mutex, so the test can
 * hold the loop inside a dispatch while it queues more.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/video/MessageLoop.h"
#include "engine/video/MessageQueue.h"

namespace {

using hearth::DispatchResult;

// A work message carries a shared payload, as the decoder's pictures do.
struct work {
  int id = 0;
  // The payload's use count shows how many copies of a message still exist.
  std::shared_ptr<int> payload;
};
struct stop {};
using Loop = hearth::MessageLoop<work, stop>;
using Queue = hearth::MessageQueue<Loop::Message>;

int idOf(const Loop::Message& m) { return std::get<work>(m).id; }

TEST(MessageQueue, PushBackKeepsOrderPushFrontOvertakesClearEmpties) {
  Queue q;
  q.clear();
  for (int id : {1, 2, 3}) q.push_back(work{id, nullptr});
  q.push_front(work{9, nullptr});
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(idOf(q.receive()), 9);
  EXPECT_EQ(idOf(q.receive()), 1);
  // 2 and 3 remain after 9 and 1 were received, and clear reports that count.
  EXPECT_EQ(q.clear(), 2u);
  EXPECT_EQ(q.size(), 0u);
  q.push_back(work{4, nullptr});
  EXPECT_EQ(idOf(q.receive()), 4);
}

TEST(MessageQueue, ClearAndDestructionReleaseEveryPayload) {
  auto payload = std::make_shared<int>(7);
  {
    Queue q;
    for (int id = 0; id < 5; ++id) q.push_back(work{id, payload});
    // One reference is held by the test and five by queued messages.
    EXPECT_EQ(payload.use_count(), 6);
    q.clear();
    EXPECT_EQ(payload.use_count(), 1);
    // These five are never received; the check after the block shows that destroying the queue
    // drops them.
    for (int id = 0; id < 5; ++id) q.push_front(work{id, payload});
  }
  EXPECT_EQ(payload.use_count(), 1);
}

// Records what it dispatches; the first work message waits until the test lets it go.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> seen;
  // holding tells the test that a dispatch has begun; release lets every waiting dispatch return.
  bool holding = false;
  bool release = false;
};

struct RecordingFunctor {
  std::shared_ptr<Recorder> recorder;
  DispatchResult operator()(const work& w) const {
    std::unique_lock<std::mutex> lock(recorder->mutex);
    recorder->seen.push_back(w.id);
    recorder->holding = true;
    recorder->changed.notify_all();
    // Every work dispatch blocks until release is set; the in-order test sets it first, so no
    // dispatch waits there.
    recorder->changed.wait(lock, [this] { return recorder->release; });
    return DispatchResult::Continue;
  }
  DispatchResult operator()(const stop&) const { return DispatchResult::Stop; }
};

TEST(MessageLoopThreads, ReceiveBlocksUntilAPushAndClearLeavesTheReceiverWaiting) {
  auto queue = std::make_shared<Queue>();
  Loop::Message received;
  // Whether the receiver starts before or after clear, it must still be waiting and take the
  // message pushed after it.
  std::thread receiver([&] { received = queue->receive(); });
  queue->clear();
  queue->push_back(work{5, nullptr});
  receiver.join();
  EXPECT_EQ(idOf(received), 5);
}

TEST(MessageLoopThreads, HaltAtTheFrontStopsWithoutDispatchingQueuedWork) {
  auto queue = std::make_shared<Queue>();
  auto recorder = std::make_shared<Recorder>();
  auto payload = std::make_shared<int>(1);
  // The loop gets its own shared pointer to the queue, which it holds while its thread runs.
  std::shared_ptr<std::thread> thread = Loop::start(queue, RecordingFunctor{recorder}, "message-loop");
  queue->push_back(work{1, payload});
  {
    std::unique_lock<std::mutex> lock(recorder->mutex);
    // The test waits until message 1 is inside the functor, so the pushes below land behind it.
    recorder->changed.wait(lock, [&] { return recorder->holding; });
  }
  // The loop is busy with message 1; three more wait behind it, then a stop overtakes them.
  for (int id : {2, 3, 4}) queue->push_back(work{id, payload});
  // The stop goes ahead of 2, 3 and 4, so the loop receives it next and ends.
  queue->push_front(stop{});
  {
    std::lock_guard<std::mutex> lock(recorder->mutex);
    recorder->release = true;
  }
  recorder->changed.notify_all();
  thread->join();
  EXPECT_EQ(recorder->seen, std::vector<int>{1});
  // The loop dropped its reference to the queue when its thread ended; what is left goes with the queue.
  EXPECT_EQ(queue.use_count(), 1);
  // 2, 3 and 4 stay queued, each holding the payload until the queue is destroyed.
  EXPECT_EQ(queue->size(), 3u);
  queue.reset();
  EXPECT_EQ(payload.use_count(), 1);
}

TEST(MessageLoopThreads, MessagesAreDispatchedInOrderUntilStop) {
  auto queue = std::make_shared<Queue>();
  auto recorder = std::make_shared<Recorder>();
  recorder->release = true;
  std::shared_ptr<std::thread> thread = Loop::start(queue, RecordingFunctor{recorder}, "message-loop");
  // The producer pushes from a second thread while the loop dispatches; the stop comes last, so
  // all 100 are dispatched first.
  std::thread producer([&] {
    for (int id = 0; id < 100; ++id) queue->push_back(work{id, nullptr});
    queue->push_back(stop{});
  });
  producer.join();
  thread->join();
  std::vector<int> expected(100);
  for (int id = 0; id < 100; ++id) expected[id] = id;
  EXPECT_EQ(recorder->seen, expected);
}

}  // namespace
