/*
 * Passes each field's bytes straight to the unowned socket in the direction fixed at construction;
 * a short read closes the socket through failRead, and hasError reports the socket's error code.
 */
#include "engine/io/SocketArchive.h"

#include "engine/io/Socket.h"

namespace hearth {

SocketArchive::SocketArchive(int version, int direction, Socket* socket)
    : m_version(version), m_direction(direction), m_socket(socket) {}

void SocketArchive::serializeBytes(int length, byte* data) {
  if (m_direction == WRITING) {
    m_socket->write(data, length);
  } else if (m_socket->read(data, length) < length) {
    failRead();
  }
}

bool SocketArchive::hasError() { return m_socket->getErrorCode() != 0; }

void SocketArchive::failRead() { m_socket->close(); }

}  // namespace hearth
