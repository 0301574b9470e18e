#include "engine/io/AsyncWriteSocketArchive.h"

#include <algorithm>
#include <climits>

#include "engine/io/Socket.h"

namespace hearth {

AsyncWriteSocketArchive::AsyncWriteSocketArchive(int version, Socket* socket)
    : m_version(version), m_socket(socket) {}

void AsyncWriteSocketArchive::serializeBytes(int length, byte* data) {
  if (length < 1) return;
  m_buffer.insert(m_buffer.end(), data, data + length);
}

void AsyncWriteSocketArchive::lock() { m_mutex.lock(); }

void AsyncWriteSocketArchive::unlock() {
  // One write per message; only a message beyond INT_MAX bytes (which a socket write cannot take at
  // once) goes in several.
  for (size_t sent = 0; sent < m_buffer.size();) {
    const size_t part = std::min(m_buffer.size() - sent, static_cast<size_t>(INT_MAX));
    m_socket->write(m_buffer.data() + sent, static_cast<int>(part));
    sent += part;
  }
  m_buffer.clear();
  m_mutex.unlock();
}

void AsyncWriteSocketArchive::reset() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_buffer.clear();
}

}  // namespace hearth
