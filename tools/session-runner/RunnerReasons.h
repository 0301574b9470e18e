#pragma once
// The words of a failure: what failed, where, and what to try, as one line for a person. Built from
// what the runner knows at each stage: the last HTTPS request's outcome, the broker's reply, the
// session client's own account of a failed start. Anything the service sent is passed through
// `printable`, and nothing secret (token, password, signature, user information) is ever included.
// Threads: pure functions, any thread.

#include <string>

#include <json/value.h>

#include "tools/session-runner/RunnerPlatform.h"

namespace farview::runner {

// Why an HTTPS exchange with the broker failed (no stage named).
std::string describeHttpsOutcome(const RunnerPlatform::HttpsOutcome& outcome);
// Why a session reply of the broker was refused (failure code 3 with the reply; no stage named).
std::string describeBrokerReply(const Json::Value& reply);

}  // namespace farview::runner
