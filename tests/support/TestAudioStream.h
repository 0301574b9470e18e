#pragma once
// An audio stream for engine tests, plugged into a TestPlatform's audio callbacks: it records the
// codec headers the session hands to audioCreateStream, and pulls packets from the session's data
// source on a render thread of its own, one pull at a time when the test asks, as the platform's
// render thread would. No pull reaches the source once audioDestroyStream has returned.
//
// Threads: the callbacks run on the session's receive thread (create, play) and on the thread that
// cleans the session up (destroy); pull on the test thread, nextPacket on the render thread. m_mutex
// guards everything below it and is held across each nextPacket call.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/platform/Platform.h"

namespace farview::test {

class TestPlatform;

class TestAudioStream {
 public:
  using Bytes = std::vector<uint8_t>;

  // Installs the callbacks on the platform, which must outlive this object.
  explicit TestAudioStream(TestPlatform& platform);
  TestAudioStream(const TestAudioStream&) = delete;
  TestAudioStream& operator=(const TestAudioStream&) = delete;
  ~TestAudioStream();

  // How the platform answers: the first `refusedCreates` streams are refused; playback starts or not.
  void setRefusedCreates(int count);
  void setPlaySucceeds(bool succeeds);

  // The header of every audioCreateStream call, refused ones included.
  std::vector<Bytes> headers() const;
  int playCalls() const;
  int destroyCalls() const;
  // The handle of the live stream, or INVALID_HANDLE.
  unsigned stream() const;

  // One pull with a buffer of `capacity` bytes on the render thread: the bytes nextPacket wrote (none
  // when no packet was ready), or nothing at all when no stream plays.
  std::optional<Bytes> pull(int capacity = 1536);

 private:
  void render();

  TestPlatform& m_platform;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Bytes> m_headers;
  int m_refusedCreates = 0;
  bool m_playSucceeds = true;
  int m_plays = 0;
  int m_destroys = 0;
  unsigned m_nextHandle = 1;
  unsigned m_stream = Tessera::Platform::INVALID_HANDLE;
  Tessera::PlatformAudioStreamDataSource* m_source = nullptr;
  bool m_playing = false;
  // One request of the test thread to the render thread, and its answer.
  std::optional<int> m_request;
  std::optional<std::optional<Bytes>> m_answer;
  bool m_quit = false;
  std::thread m_renderThread;
};

}  // namespace farview::test
