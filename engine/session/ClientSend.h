#pragma once
// Messages the session client sends. Each goes under one lock/unlock of the client's writer, so it
// leaves in one socket write and never interleaves with another. Threads: any.

struct Client;

// 'c' with the text, when connected; stamps the last-send time and sets input active first.
void sendCommand(Client& client, const char* text);
