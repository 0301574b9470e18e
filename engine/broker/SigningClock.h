#pragma once
// The clock of the "timestamp" every signed broker request carries: whole seconds since 1970 of the
// system clock, unless a test has put a clock of its own in its place.
// Threads: any; the clock in use is an atomic pointer.

#include <cstdint>

namespace Tessera {

using SigningClockFunction = int64_t (*)();

// Whole seconds since 1970 from the clock in use.
int64_t signingTimestamp();
// Puts a clock in place of the system clock; null brings the system clock back. For tests.
void setSigningClock(SigningClockFunction clock);

}  // namespace Tessera
