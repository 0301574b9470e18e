#pragma once
// One thread of its own that runs posted tasks one at a time, in the order they were posted. Its
// destruction lets every task posted before it run, then joins the thread, so no posted work is lost
// at exit.
// Threads: `post` and `waitUntilIdle` from any thread but the worker's own; tasks run on the worker.
// Locks: m_mutex guards the queue, the busy flag and the stop flag; m_changed wakes the worker and the
// waiters.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `task` behind the tasks posted before it.
  void post(std::function<void()> task);
  // Returns once every task posted before the call has run.
  void waitUntilIdle();

 private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
  bool m_busy = false;                        // guarded by m_mutex: a task is running
  bool m_stopping = false;                    // guarded by m_mutex
  std::thread m_thread;                       // last: starts once the fields above exist
};
