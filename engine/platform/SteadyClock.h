#pragma once
// The engine's monotonic clock, for intervals only (server liveness, input activity): a wall-clock
// step never moves it. Its values never leave the engine; times on the wire and times handed to the
// application use now_in_microseconds. Any thread.

#include <cstdint>

// Microseconds of the monotonic clock since an arbitrary start.
uint64_t steadyMicroseconds();
