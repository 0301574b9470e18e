#pragma once
// Whether a session may run on while the application is inactive: only while its sound keeps
// arriving. Times are microseconds of the steady clock, so a wall-clock step never decides it. A last
// audio packet at most 10,000,000 µs old keeps the session; none received, an older one or one stamped
// after `now` stops it.
// Threads: pure function, any thread.

#include <cstdint>

struct InactivityCheck {
  static constexpr std::uint64_t kLongestSilenceUs = 10'000'000;

  // lastAudioUs: the steady-clock receipt of the last audio packet, 0 when none arrived.
  static bool keepsSession(std::uint64_t nowUs, std::uint64_t lastAudioUs) {
    if (lastAudioUs == 0) return false;
    return nowUs - lastAudioUs <= kLongestSilenceUs;  // unsigned: a stamp after now counts as very old
  }
};
