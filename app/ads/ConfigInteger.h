#pragma once
// The integer value of a configuration entry: a JSON number, or text that is wholly a number ("50",
// "30.0", " 7 "), cut toward zero and held within 64 bits. None for anything else (absent, "x",
// "12abc", not finite, objects, booleans).
// Threads: pure function, any thread.

#include <cstdint>
#include <optional>

#include <json/value.h>

std::optional<std::int64_t> configInteger(const Json::Value& value);
