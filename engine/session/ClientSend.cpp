#include "engine/session/ClientSend.h"

#include "engine/platform/Clock.h"
#include "engine/session/Client.h"

void sendCommand(Client& client, const char* text) {
  if (!client.connected) return;
  client.lastSend = static_cast<uint64_t>(now_in_microseconds());
  client.inputActive = true;
  uint8_t type = 'c';
  hearth::AsyncWriteSocketArchive& writer = *client.writer;
  writer.lock();
  writer.serializeU8(&type);
  writer.serializeString(const_cast<char*>(text), 0);
  writer.unlock();
}
