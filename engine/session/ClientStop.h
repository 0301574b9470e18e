#pragma once
// The end of a session: the stop request and the one clean-up every session gets.
//
// Threads: disconnect on the main thread (client_stop, client_destroy); cleanUpSession on the receive
// thread at its end, or on the thread that stops a client that never started.
// Locks: both run under the client's recursive mutex, so a stop never overlaps the clean-up and a
// session is cleaned up exactly once; the clean-up takes the display mutex, releases it, then takes
// the audio mutex, and calls platform_client_stopped with the recursive mutex still held.

struct Client;

// Stops a connected session: a running receive thread is asked to stop and its socket closed (a read
// in progress fails at once, and the thread cleans up on its own); a client that never started is
// cleaned up at once. Does nothing when the client is not connected, also when the clean-up ran
// while this call waited for the lock.
void disconnect(Client& client);

// Ends the running state: the thread handle and the stop request are cleared, the audio stream is
// destroyed before the queued packets are freed, the client is no longer connected, the video
// decoder is deleted, and platform_client_stopped is the session's last hook.
void cleanUpSession(Client& client);
