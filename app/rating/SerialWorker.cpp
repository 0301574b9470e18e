/*
 * Runs posted tasks one at a time on its own thread. `post` appends under m_mutex and wakes the
 * worker; `run` pops a task and runs it outside the lock. `waitUntilIdle` and the destructor wait
 * on the same condition variable, which the worker signals after each task.
 */
#include "app/rating/SerialWorker.h"

#include <utility>

SerialWorker::SerialWorker() : m_thread([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_changed.notify_all();
}

void SerialWorker::waitUntilIdle() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void SerialWorker::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return !m_tasks.empty() || m_stopping; });
    if (m_tasks.empty()) return;  // stopping, and everything posted has run
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    // Set before unlocking, so `waitUntilIdle` cannot return between the pop and the end of the
    // task.
    m_busy = true;
    lock.unlock();
    task();
    // Dropping the callable here, before relocking, releases whatever it captured while no waiter
    // can yet see the task as done.
    task = nullptr;  // what the task holds goes before the waiters hear of it
    lock.lock();
    m_busy = false;
    m_changed.notify_all();
  }
}
