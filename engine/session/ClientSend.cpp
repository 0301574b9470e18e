// The input messages: pointer, keys, characters, scroll steps, view geometry, text commands, files and
// frame-displayed reports. Threads: any; the writer's mutex makes each message one write on the wire,
// and messages sent from one thread leave in the order of the calls.

#include "engine/session/ClientSend.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "engine/platform/Base.h"
#include "engine/platform/SteadyClock.h"
#include "engine/platform/hooks.h"
#include "engine/session/Client.h"
#include "engine/session/ClientLog.h"
#include "engine/session/client.h"

namespace {

constexpr uint8_t SCROLL = 's';
constexpr uint8_t MOUSE = 'm';
constexpr uint8_t VIEWPORT = 'v';
constexpr uint8_t KEY = 'k';
constexpr uint8_t UNICODE_CHARACTER = 'u';
constexpr uint8_t COMMAND = 'c';
constexpr uint8_t FILE_CONTENT = 'l';
constexpr uint8_t FRAME_DISPLAYED = 'f';

// One scroll message moves at most this far on each axis.
constexpr int SCROLL_STEP_MIN = -128;
constexpr int SCROLL_STEP_MAX = 127;

// Sends the type byte and the fields that writeFields gathers, as one message. A message too large to
// gather is dropped whole, so the stream stays in step.
template <typename WriteFields>
void sendMessage(Client& client, uint8_t type, WriteFields&& writeFields) {
  hearth::AsyncWriteSocketArchive& writer = *client.writer;
  writer.lock();
  try {
    writer.serializeU8(&type);
    writeFields(writer);
  } catch (const std::bad_alloc&) {
    writer.reset();
    writer.unlock();
    clientLog(client, "Message '%c' dropped: out of memory", type);
    return;
  }
  writer.unlock();
}

// The gated senders: nothing when the client is not connected; otherwise the input is stamped, then
// the message goes. True when it went.
template <typename WriteFields>
bool sendInput(Client& client, uint8_t type, WriteFields&& writeFields) {
  if (!client.connected) return false;
  client.noteInputSent();
  sendMessage(client, type, writeFields);
  return true;
}

void sendI32(hearth::Archive& writer, int32_t value) { writer.serializeI32(&value); }
void sendU64(hearth::Archive& writer, uint64_t value) { writer.serializeU64(&value); }

int clampScrollStep(int value) {
  return value < SCROLL_STEP_MIN ? SCROLL_STEP_MIN : (value > SCROLL_STEP_MAX ? SCROLL_STEP_MAX : value);
}

}  // namespace

void sendCommand(Client& client, const char* text) {
  sendInput(client, COMMAND, [&](hearth::Archive& writer) { writer.serializeString(const_cast<char*>(text), 0); });
}

size_t cutAtCharacter(const char* text, size_t length) {
  // The start of the last sequence: at most three continuation bytes (10xxxxxx) back.
  size_t start = length;
  while (start > 0 && length - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return length;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  size_t needed = 1;
  if ((lead & 0xE0) == 0xC0) {
    needed = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    needed = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    needed = 4;
  }
  // Text that is not UTF-8 (a stray continuation byte, a byte no sequence starts with) is left whole.
  if (needed == 1) return length;
  return length - (start - 1) < needed ? start - 1 : length;
}

void client_mouse_event(ClientHandle handle, int x, int y, int reserved1, int buttons, int reserved2) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  sendInput(client, MOUSE, [&](hearth::Archive& writer) {
    for (int32_t value : {x, y, reserved1, buttons, reserved2}) sendI32(writer, value);
    sendU64(writer, client.refreshStamp);
  });
}

void client_key_event(ClientHandle handle, int scancode) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  sendInput(client, KEY, [&](hearth::Archive& writer) {
    sendI32(writer, scancode);
    sendU64(writer, client.refreshStamp);
  });
}

void client_unicode_event(ClientHandle handle, unsigned character) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  sendInput(client, UNICODE_CHARACTER, [&](hearth::Archive& writer) {
    uint32_t value = character;
    writer.serializeU32(&value);
  });
}

void client_viewport_event(ClientHandle handle, int srcX, int srcY, int srcWidth, int srcHeight, int viewWidth,
                           int viewHeight) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  if (srcWidth == 0 || srcHeight == 0 || viewWidth == 0 || viewHeight == 0) return;
  const bool sent = sendInput(client, VIEWPORT, [&](hearth::Archive& writer) {
    for (int32_t value : {srcX, srcY, srcWidth, srcHeight, viewWidth, viewHeight}) sendI32(writer, value);
  });
  if (sent) platform_refresh_view(handle);
}

void client_command(ClientHandle handle, const char* text) {
  TESSERA_ASSERT_CLIENT(handle);
  TESSERA_ASSERT(text != nullptr);
  sendCommand(Client::from(handle), text);
}

void client_command_with_format(ClientHandle handle, const char* format, ...) {
  TESSERA_ASSERT_CLIENT(handle);
  TESSERA_ASSERT(format != nullptr);
  char text[MAX_FORMATTED_COMMAND + 1];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0) return;  // the format could not be applied: there is no text to send
  if (static_cast<size_t>(length) > MAX_FORMATTED_COMMAND) {
    text[cutAtCharacter(text, MAX_FORMATTED_COMMAND)] = '\0';
  }
  sendCommand(Client::from(handle), text);
}

void client_send_file(ClientHandle handle, const char* name, const void* data, int size) {
  TESSERA_ASSERT_CLIENT(handle);
  TESSERA_ASSERT(name != nullptr);
  TESSERA_ASSERT(data != nullptr || size <= 0);
  Client& client = Client::from(handle);
  if (size < 0) {
    // The size field would announce content that never follows, and the server would read the next
    // messages as file content.
    clientLog(client, "File message with a negative size (%d) refused", size);
    return;
  }
  sendMessage(client, FILE_CONTENT, [&](hearth::Archive& writer) {
    writer.serializeString(const_cast<char*>(name), 0);
    sendI32(writer, size);
    writer.serializeBytes(size, static_cast<hearth::byte*>(const_cast<void*>(data)));
  });
}

void client_scroll(ClientHandle handle, int dx, int dy) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  if (!client.connected) return;
  client.lastSend = steadyMicroseconds();
  while (dx != 0 || dy != 0) {
    const int sx = clampScrollStep(dx);
    const int sy = clampScrollStep(dy);
    client.inputActive = true;
    sendMessage(client, SCROLL, [&](hearth::Archive& writer) {
      int8_t stepX = static_cast<int8_t>(sx);
      int8_t stepY = static_cast<int8_t>(sy);
      writer.serializeI8(&stepX);
      writer.serializeI8(&stepY);
    });
    dx -= sx;
    dy -= sy;
  }
}

void client_frame_displayed(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  client.firstFrameShown = true;
  // The copy the display made with client_lock_display_data; the display calls this while it still
  // holds the display data, or later on the same thread.
  const DisplayFrame& frame = client.displayFrame;
  sendMessage(client, FRAME_DISPLAYED, [&](hearth::Archive& writer) {
    sendU64(writer, frame.serverTimestamp);
    sendU64(writer, frame.decodeEnd - frame.receiptTime);
    sendU64(writer, frame.decodeStart);
  });
}
