#pragma once
// Turns JSON from the broker into what the application reads: objects and arrays of text. Every leaf
// becomes a string: integers as full 64-bit decimal text, reals as the shortest "%g" form of at least
// six significant digits that reads back exactly, booleans as "true" or "false", strings as they are.
// Null members are left out (an array closes up). Members of an object come in the JSON library's
// order.
// Threads: pure function, any thread.

#include <json/value.h>

// The members of value (an object or an array) converted into a new object; an object with no
// members for anything else.
Json::Value convertToNSDictionary(const Json::Value& value);
