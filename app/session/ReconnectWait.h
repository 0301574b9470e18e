#pragma once
// How long a reconnect waits after a session that ended by itself. A session shorter than 10 s doubles
// the wait of the reconnect before it (0.01 s first, at most 30 s), so a server that ends every session
// at once is not asked for a new one every 0.01 s; a session of 10 s or more starts again from 0.01 s.
// Threads: main thread only (the session controller's). No lock.

#include <chrono>

class ReconnectWait {
 public:
  using Duration = std::chrono::steady_clock::duration;

  static constexpr Duration kFirst = std::chrono::milliseconds(10);
  static constexpr Duration kLongest = std::chrono::seconds(30);
  static constexpr Duration kHealthySession = std::chrono::seconds(10);

  // The wait before the reconnect that follows a session of `sessionLength` (steady clock).
  Duration next(Duration sessionLength);
  // Forgets earlier short sessions.
  void reset() { m_last = Duration::zero(); }

 private:
  Duration m_last = Duration::zero();  // zero: no short session before
};
