#include "engine/session/ClientSend.h"

#include "engine/session/Client.h"

void sendCommand(Client& client, const char* text) {
  if (!client.connected) return;
  client.noteInputSent();
  uint8_t type = 'c';
  hearth::AsyncWriteSocketArchive& writer = *client.writer;
  writer.lock();
  writer.serializeU8(&type);
  writer.serializeString(const_cast<char*>(text), 0);
  writer.unlock();
}
