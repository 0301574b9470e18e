#pragma once
// Readies a session client that is not running for a new session start on the same object: what an
// earlier start left behind goes first, so a second start never stacks a second decoder or thread.
// Threads: the main thread, like client_connect.

#include "engine/session/ClientHandle.h"

// A session that connected but never started (a failed handshake) is cleaned up at once, as
// client_stop does (its decoder and decoder thread, its audio, then platform_client_stopped), and the
// socket is closed, TLS included. A client that is not connected only has its socket closed. The
// client must not be running.
void client_reset(ClientHandle client);
