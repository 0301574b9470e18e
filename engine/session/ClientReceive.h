#pragma once
// The session's receive thread: once the session has started it is the socket's only reader. Each
// receive pass renews the refresh stamp and the input-active flag, then reads messages: audio
// configuration and packets go to the audio queue, server messages to platform_server_message, a
// keep-alive is answered with 'p' and its timestamp, and the pass ends after one video-path message
// (which the decoder gets), at a failure, or at a stop request seen between two messages. A failed
// read ends the session: "socket error is %d" (unless a stop was asked for), platform_connection_failed,
// then the clean-up on this thread.
//
// Threads: client_start, client_is_running, client_is_server_alive and client_last_audio_ts on the
// main thread; receiveUntilStopped on the receive thread (or a test driver standing in for it).
// Locks: client_start and client_is_running take the recursive mutex; the pass takes none of the
// client's locks but the audio mutex (through the audio queue) and the writer's mutex.

#include <cstdint>

struct Client;

// Input sent less than this long before a receive pass starts makes the pass active (microseconds).
constexpr uint64_t INPUT_ACTIVE_INTERVAL_US = 250000;
// After a displayed frame, a server silent for this long is taken for dead (seconds).
constexpr double SERVER_SILENCE_LIMIT_S = 10.0;

// Whether input last sent at lastSend counts as active at now (both monotonic microseconds): their
// unsigned difference is below INPUT_ACTIVE_INTERVAL_US, so a last send later than now is inactive.
bool isInputActive(uint64_t now, uint64_t lastSend);

// The receive thread's work on the calling thread: receive passes while no stop is asked for, then
// the session's clean-up.
void receiveUntilStopped(Client& client);

// The receive passes alone, until a stop is asked for (by a failed read, too); the clean-up is left
// to the caller. receiveUntilStopped is this, then cleanUpSession.
void receiveMessages(Client& client);
