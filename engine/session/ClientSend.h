#pragma once
// Messages the session client sends. Each goes under one lock/unlock of the client's writer, so it
// leaves in one socket write and never interleaves with another. Threads: any.

#include <cstddef>

struct Client;

// The longest text client_command_with_format sends, in bytes; the rest is cut.
constexpr size_t MAX_FORMATTED_COMMAND = 254;

// 'c' with the text, when connected; stamps the last-send time and sets input active first.
void sendCommand(Client& client, const char* text);

// The length of text[0..length) cut back so that it does not end inside a UTF-8 sequence: a lead
// byte whose sequence runs past the end is dropped with the continuation bytes after it.
size_t cutAtCharacter(const char* text, size_t length);
