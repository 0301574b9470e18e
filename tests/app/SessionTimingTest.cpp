// The session controller's two timing rules: the reconnect wait and the inactivity check.

#include <gtest/gtest.h>

#include "app/session/InactivityCheck.h"
#include "app/session/ReconnectWait.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The wait starts at 10 ms and doubles after each short session, so waits[i] = 10·2^i ms:
// waits[11] = 10 × 2048 = 20480 ms, and the next doubling, 40960 ms, is held at 30 s.
TEST(ReconnectWait, ShortSessionsDoubleTheWaitUpToThirtySecondsAndAHealthyOneResetsIt) {
  ReconnectWait wait;
  const milliseconds shortSession(200);
  std::vector<ReconnectWait::Duration> waits;
  for (int i = 0; i < 14; ++i) waits.push_back(wait.next(shortSession));
  EXPECT_EQ(waits[0], milliseconds(10));
  EXPECT_EQ(waits[1], milliseconds(20));
  EXPECT_EQ(waits[11], milliseconds(20480));
  EXPECT_EQ(waits[12], seconds(30));
  EXPECT_EQ(waits[13], seconds(30));
  // 10 s counts as healthy and brings the wait back to 10 ms. 9 s is short, so the next wait
  // doubles to 20.
  EXPECT_EQ(wait.next(seconds(10)), milliseconds(10));  // 10 s is a healthy session
  EXPECT_EQ(wait.next(seconds(9)), milliseconds(20));
  EXPECT_EQ(wait.next(seconds(3600)), milliseconds(10));
  wait.next(seconds(1));
  // reset() restores the starting wait even after a short session has raised it.
  wait.reset();
  EXPECT_EQ(wait.next(seconds(1)), milliseconds(10));
}

TEST(InactivityCheck, SoundAtMostTenSecondsOldKeepsTheSession) {
  struct Case {
    std::uint64_t now, lastAudio;
    bool keeps;
  };
  // A difference of exactly 10'000'000 keeps the session and one more unit ends it. A stamp later
  // than now, or a stamp of zero, also ends it.
  const std::uint64_t t = 50'000'000'000;
  for (const Case& c : {Case{t, t - 10'000'000, true}, Case{t, t - 10'000'001, false}, Case{t, t, true},
                        Case{t, t + 1, false},  // stamped after the clock
                        Case{t, 0, false},      // no sound ever
                        Case{5, 3, true}}) {
    EXPECT_EQ(InactivityCheck::keepsSession(c.now, c.lastAudio), c.keeps) << c.now << " " << c.lastAudio;
  }
}

}  // namespace
