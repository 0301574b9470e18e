#pragma once
// A mutex that its waiters get in the order they asked for it (a ticket lock), so a thread that takes
// it again and again cannot keep another one waiting for more than one turn. Meets BasicLockable.
// Threads: any; m_mutex guards the two counters.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace hearth {

class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void lock() {
    std::unique_lock lock(m_mutex);
    const uint64_t ticket = m_nextTicket++;
    m_turnChanged.wait(lock, [&] { return m_turn == ticket; });
  }

  void unlock() {
    {
      std::lock_guard lock(m_mutex);
      ++m_turn;
    }
    m_turnChanged.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_turnChanged;
  uint64_t m_nextTicket = 0;  // the ticket of the next thread that asks
  uint64_t m_turn = 0;        // the ticket that holds the lock, or may take it now
};

}  // namespace hearth
