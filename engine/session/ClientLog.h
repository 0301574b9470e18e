#pragma once
// The session client's log: each line goes to standard output with a line end, and through
// platform_log without one. Lines never hold tokens, the handshake's description or typed text.
// Threads: any (the main thread during the session start, the receive thread afterwards).

struct Client;

void clientLog(Client& client, const char* format, ...) __attribute__((format(printf, 2, 3)));
