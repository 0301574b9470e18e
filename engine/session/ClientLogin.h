#pragma once
// The login reply: the host display size the server answers the token with, before the handshake.
// Threads: the main thread, inside client_connect, while it is the socket's only reader.

#include <cstdint>

struct Client;

// One side of the host display as the login reply gives it: kept when it lies in
// 1..MAX_HOST_DISPLAY_SIDE, else 0 (no size known until the handshake names one).
int loginDisplaySide(uint32_t side);

// Reads the login reply (host display width, then height, uint32 each) through the client's reader
// and keeps both sides. True when it was read whole: the socket is still open and has no error.
bool readLoginReply(Client& client);
