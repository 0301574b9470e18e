#pragma once
// The engine's wall clock, for every time it sends on the wire or hands out.

#include <cstdint>

// Microseconds since 1970: seconds * 1,000,000 + microseconds of the system's time of day.
int64_t now_in_microseconds();
