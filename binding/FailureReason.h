#pragma once
// The words of a session's failure, as one line a person can act on: the stage (registration, session
// request, session server connect, login, handshake, TLS, stream) and the cause, with what to try.
// One formatter for every program that runs sessions (the application and the session runner), built
// from what the binding knows at each stage: how the last HTTPS request ended, the broker's reply, the
// session client's own account of a failed start. Anything that came from outside is passed through
// `printable`; nothing secret (token, password, signature, user information) is ever included.
// Threads: pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include <json/value.h>

#include "binding/HttpsOutcome.h"

namespace Tessera {

// How a program names the settings that a failure's advice points at.
struct FailureAdvice {
  std::string caFile;   // where a CA file to trust is given (an option or a variable)
  std::string service;  // where the service's base address is given
};

// Text that came from outside (a server, a file) made fit for a line: control characters removed,
// the user information of any URL removed, at most `maxBytes` bytes (cut on a character boundary,
// "..." added when cut).
std::string printable(std::string_view text, std::size_t maxBytes = 200);

// Why an HTTPS exchange with the broker failed (no stage named).
std::string describeHttpsOutcome(const HttpsOutcome& outcome, const FailureAdvice& advice);
// Why a session reply of the broker was refused (failure code 3 with the reply; no stage named).
std::string describeBrokerReply(const Json::Value& reply);

// A failed registration: "registration: " and the cause.
std::string registrationFailure(const HttpsOutcome& outcome, const FailureAdvice& advice);
// A failure of the session request or the session (codes 0 to 4): the broker's HTTPS exchange or
// reply ("session request: ..."), the session start's step as the session client tells it
// (`startFailure`, "" when it tells none), or the running session's connection ("stream: ...").
std::string connectionFailure(int code, const Json::Value& response, const HttpsOutcome& outcome,
                              const std::string& startFailure, const FailureAdvice& advice);
// A server silent for that long after the session's first picture.
std::string silenceFailure(double seconds);
// A session that showed no picture for that long after its login: its stream never started.
std::string firstPictureFailure(double seconds);
// A session whose browser opened no page for that long after its login.
std::string firstPageFailure(double seconds);

}  // namespace Tessera
