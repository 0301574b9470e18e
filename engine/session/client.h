#pragma once
// The flat interface of the session client. Every function but client_new takes the handle first and
// asserts that it is not null, except client_exists and client_is_running (false for null).
// Threads: all on the main thread, except client_get_user_data (the hooks, on the receive and decoder
// threads); the senders may be called from any thread.

#include <cstdint>

#include "engine/session/ClientHandle.h"

namespace Tessera {
class Platform;
}

// Object, connect, login and handshake.
ClientHandle client_new(Tessera::Platform* platform);
void client_destroy(ClientHandle client);
bool client_exists(ClientHandle client);
void client_set_user_data(ClientHandle client, void* userData);
void* client_get_user_data(ClientHandle client);
bool client_connect(ClientHandle client, const char* host, int port, const char* token);
bool client_handshake(ClientHandle client, int width, int height, bool ssl, const char* audioCodec,
                      const char* videoCodec);
// Trusts the certificates of a PEM file, besides the system's own, when client_handshake starts TLS
// (a service with a CA of its own; tests). Call before client_handshake; false (with a line on
// standard error) when the file cannot be loaded.
bool client_set_ca_file(ClientHandle client, const char* path);
// Why the last client_connect or client_handshake failed: one line naming the step (session server
// connect, login, handshake, TLS) and the cause; empty after a start that succeeded. Valid until the
// next client_connect.
const char* client_start_failure(ClientHandle client);

// Receive thread, stop and liveness.
void client_start(ClientHandle client);
void client_stop(ClientHandle client);
bool client_is_running(ClientHandle client);
bool client_is_server_alive(ClientHandle client);
// How long the server may stay silent after a displayed frame before client_is_server_alive says
// no; SERVER_SILENCE_LIMIT_S (10 s) unless set. A value not above 0 restores that default.
void client_set_server_silence_limit(ClientHandle client, double seconds);
// Seconds since the receive thread last read a message of any kind (monotonic; any thread).
double client_seconds_since_last_message(ClientHandle client);
uint64_t client_last_audio_ts(ClientHandle client);
// The same receipt on the engine's monotonic clock (steadyMicroseconds), for intervals; 0 before the
// first audio packet. Any thread.
uint64_t client_last_audio_steady_us(ClientHandle client);
// Keep-alives the receive thread answered since the client was made (statistics, any thread).
uint64_t client_keepalives_answered(ClientHandle client);

// Host display and frame accessors. The frame accessors read the copy made by the last
// client_lock_display_data.
int client_host_display_width(ClientHandle client);
int client_host_display_height(ClientHandle client);
void client_supports_yuv(ClientHandle client, bool supportsYuv);
// Locks the display mutex and holds the decoder's current frame (which then stays as it is while the
// decoder goes on); returns the current frame's four plane pointers, or null. client_unlock_display_data must follow exactly once, whatever this returned.
uint8_t** client_lock_display_data(ClientHandle client);
void client_unlock_display_data(ClientHandle client);
int client_frame_count(ClientHandle client);
int client_frame_width(ClientHandle client);
int client_frame_height(ClientHandle client);
int client_frame_line_width(ClientHandle client);
int client_host_src_x(ClientHandle client);
int client_host_src_y(ClientHandle client);
int client_host_src_width(ClientHandle client);
int client_host_dest_width(ClientHandle client);
int client_host_dest_height(ClientHandle client);
int client_host_top_window(ClientHandle client);

// Input messages.
void client_frame_displayed(ClientHandle client);
void client_mouse_event(ClientHandle client, int x, int y, int reserved1, int buttons, int reserved2);
void client_key_event(ClientHandle client, int scancode);
void client_unicode_event(ClientHandle client, unsigned character);
void client_viewport_event(ClientHandle client, int srcX, int srcY, int srcWidth, int srcHeight, int viewWidth,
                           int viewHeight);
void client_command(ClientHandle client, const char* text);
void client_command_with_format(ClientHandle client, const char* format, ...) __attribute__((format(printf, 2, 3)));
void client_send_file(ClientHandle client, const char* name, const void* data, int size);
void client_scroll(ClientHandle client, int dx, int dy);

// Microseconds of the wall clock; every value the engine sends or hands out uses it.
int64_t now_in_microseconds();
