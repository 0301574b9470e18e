#include "app/ads/ConfigInteger.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

std::optional<std::int64_t> fromReal(double real) {
  if (!std::isfinite(real)) return std::nullopt;
  real = std::trunc(real);
  // 2^63 is exactly representable; anything at or beyond it is held at the limits.
  if (real >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (real <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(real);
}

}  // namespace

std::optional<std::int64_t> configInteger(const Json::Value& value) {
  if (value.isInt64()) return value.asInt64();
  if (value.isUInt64()) return std::numeric_limits<std::int64_t>::max();  // above the int64 range
  if (value.isDouble()) return fromReal(value.asDouble());
  if (!value.isString()) return std::nullopt;
  const std::string text = value.asString();
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '\0') return std::nullopt;
  // Whole integers exactly (so 64-bit values keep every digit); other numeric text through a real.
  char* end = nullptr;
  errno = 0;
  const long long whole = std::strtoll(begin, &end, 10);
  const auto restIsBlank = [](const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return *p == '\0';
  };
  if (end != begin && restIsBlank(end)) {
    if (errno == ERANGE) return whole < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return whole;
  }
  // Hexadecimal, "inf" and "nan" are not numbers of a configuration.
  for (const char* p = begin; *p != '\0'; ++p) {
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == '+' || *p == 'e' ||
          *p == 'E' || *p == ' ' || *p == '\t')) {
      return std::nullopt;
    }
  }
  const double real = std::strtod(begin, &end);
  if (end == begin || !restIsBlank(end)) return std::nullopt;
  return fromReal(real);
}
