/*
 * Keeps the signing time source as an atomic function pointer, so a test clock can be swapped in
 * from any thread.
 */
#include "engine/broker/SigningClock.h"

#include <atomic>
#include <ctime>

namespace Tessera {
namespace {

std::atomic<SigningClockFunction> g_clock{nullptr};

}  // namespace

int64_t signingTimestamp() {
  const SigningClockFunction clock = g_clock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

void setSigningClock(SigningClockFunction clock) { g_clock.store(clock); }

}  // namespace Tessera
