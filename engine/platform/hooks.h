#pragma once
// The seven hooks through which the engine reaches the application. The engine declares and calls
// them; the platform binding defines each exactly once. Each must return promptly, never wait for
// another thread, and copy whatever it keeps of a pointer argument.

#include "engine/session/ClientHandle.h"

// A new frame was published (decoder thread), or the handshake completed / a viewport was sent (main).
void platform_refresh_view(ClientHandle client);
// A server message (kind byte and fields), valid only during the call (receive thread).
void platform_server_message(ClientHandle client, const unsigned char* bytes, int length);
// A read on the running session's socket failed; the session is ending (receive thread).
void platform_connection_failed(ClientHandle client);
// The session's clean-up finished; the last hook of a session.
void platform_client_stopped(ClientHandle client);
// The remote top window shown changed (main thread, while drawing).
void platform_top_window_changed(ClientHandle client, int topWindow);
// A tap is about to be sent as a click at view point (x, y) (main thread).
void platform_mouse_clicked(ClientHandle client, int x, int y);
// One log line of the session client, printf-style, without a line end.
void platform_log(ClientHandle client, const char* format, ...) __attribute__((format(printf, 2, 3)));
