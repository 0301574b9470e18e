#pragma once
// An archive straight on a socket: reading takes each field from the socket as it comes, writing sends
// each field at once. A short read (end of stream, time-out, error, or a string the caller cannot take)
// closes the socket, so every later read returns at once; callers test the socket after reading.
//
// Threads: used by one thread at a time (the session start, then the receive thread); no lock.

#include "engine/io/Archive.h"

namespace hearth {

class Socket;

class SocketArchive : public Archive {
 public:
  static constexpr int READING = 0;
  static constexpr int WRITING = 1;

  // The socket is not owned and outlives the archive.
  SocketArchive(int version, int direction, Socket* socket);

  int version() override { return m_version; }
  int isWriting() override { return m_direction; }
  void beginRecord(const void*) override {}
  void endRecord(const void*) override {}
  void serializeBytes(int length, byte* data) override;
  void lock() override {}
  void unlock() override {}
  void reset() override {}
  bool hasError() override;

 protected:
  void failRead() override;

 private:
  const int m_version;
  const int m_direction;
  Socket* const m_socket;
};

}  // namespace hearth
