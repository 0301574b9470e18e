#pragma once
// Why the last session start failed, as one line a person can act on: the step (session server
// connect, login, handshake, TLS) and the cause (refused, time-out, closed by the server, certificate
// refused and why). Kept on the client by client_connect and client_handshake, read with
// client_start_failure. Never holds the token, the handshake's description or anything the server sent.
// Threads: the main thread (the session start).

#include <cstdint>
#include <string>

struct Client;

// Forgets the description of an earlier start.
void clearStartFailure(Client& client);
// The TCP connect to host:port failed (the socket's error code tells why).
void noteConnectFailure(Client& client, const char* host, int port);
// A read of the session start failed at `step` ("login", "handshake"): time-out, closed or error.
void noteReadFailure(Client& client, const char* step);
// The server's answer at `step` announced a string of `announced` bytes (its NUL counted), more than
// the `capacity` bytes the client reads it into.
void noteReplyTooLong(Client& client, const char* step, uint32_t announced, int capacity);
// The TLS start failed; `timedOut` when it ended at its deadline.
void noteTlsFailure(Client& client, bool timedOut);
