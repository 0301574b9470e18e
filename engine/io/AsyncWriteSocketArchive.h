#pragma once
// The writing archive of a session: gathers one whole outgoing message in memory and sends it with a
// single socket write in unlock, so messages from different threads never interleave on the wire and
// each input event leaves as one segment. The buffer only grows and is reused between messages.
//
// Threads: any thread may send. m_mutex is held from lock to the end of unlock (the socket write
// included) and guards m_buffer; reset takes it too. It is recursive so that the thread building a
// message may drop it with reset before its unlock. Lock order: this mutex before the socket's own.

#include <mutex>
#include <vector>

#include "engine/io/Archive.h"

namespace hearth {

class Socket;

class AsyncWriteSocketArchive : public Archive {
 public:
  // The socket is not owned and outlives the archive.
  AsyncWriteSocketArchive(int version, Socket* socket);

  int version() override { return m_version; }
  int isWriting() override { return 1; }
  void beginRecord(const void*) override {}
  void endRecord(const void*) override {}
  // Appends to the message being gathered; only between lock and unlock.
  void serializeBytes(int length, byte* data) override;
  void lock() override;
  // Sends the gathered message in one write (nothing when it is empty), then unlocks.
  void unlock() override;
  void reset() override;
  bool hasError() override { return false; }

 protected:
  // A writing archive reads nothing.
  void failRead() override {}

 private:
  const int m_version;
  Socket* const m_socket;
  std::recursive_mutex m_mutex;
  std::vector<byte> m_buffer;
};

}  // namespace hearth
