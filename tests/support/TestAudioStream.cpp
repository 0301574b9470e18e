/*
 * Plays the platform's audio output for tests. The constructor installs create, play and destroy
 * hooks on a TestPlatform that record calls and keep one live stream with its data source, then
 * starts a render thread. pull passes a capacity to that thread through m_request and waits on
 * m_changed for m_answer. All state sits under m_mutex, which the render thread holds across
 * nextPacket, so a destroy blocks until a pull in progress ends.
 */
#include "tests/support/TestAudioStream.h"

#include "tests/support/TestPlatform.h"

namespace farview::test {

TestAudioStream::TestAudioStream(TestPlatform& platform) : m_platform(platform) {
  platform.onAudioCreate = [this](const void* header, int length, Tessera::PlatformAudioStreamDataSource* source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto* bytes = static_cast<const uint8_t*>(header);
    m_headers.emplace_back(bytes, bytes + length);
    // The header is recorded before the refusal check, so refused creates still show in headers();
    // a refusal takes no handle, so after setRefusedCreates(2) the third create gets handle 1.
    if (m_refusedCreates > 0) {
      --m_refusedCreates;
      return Tessera::Platform::INVALID_HANDLE;
    }
    m_stream = m_nextHandle++;
    m_source = source;
    m_playing = false;
    return m_stream;
  };
  platform.onAudioPlay = [this](unsigned stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_plays;
    // A play of any other handle, or one made while setPlaySucceeds(false) holds, also stops pulls
    // of the live stream.
    m_playing = stream != Tessera::Platform::INVALID_HANDLE && stream == m_stream && m_playSucceeds;
    return m_playing;
  };
  platform.onAudioDestroy = [this](unsigned stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_destroys;
    // A destroy of another handle is counted but leaves the live stream in place.
    if (stream != m_stream) return;
    m_stream = Tessera::Platform::INVALID_HANDLE;
    m_source = nullptr;
    m_playing = false;
  };
  m_renderThread = std::thread([this] { render(); });
}

TestAudioStream::~TestAudioStream() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_changed.notify_all();
  m_renderThread.join();
  // Cleared only after the join, so later platform calls fall back to refusing streams instead of
  // reaching this destroyed object.
  m_platform.onAudioCreate = nullptr;
  m_platform.onAudioPlay = nullptr;
  m_platform.onAudioDestroy = nullptr;
}

void TestAudioStream::setRefusedCreates(int count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refusedCreates = count;
}

void TestAudioStream::setPlaySucceeds(bool succeeds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_playSucceeds = succeeds;
}

std::vector<TestAudioStream::Bytes> TestAudioStream::headers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_headers;
}

int TestAudioStream::playCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_plays;
}

int TestAudioStream::destroyCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_destroys;
}

unsigned TestAudioStream::stream() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stream;
}

std::optional<TestAudioStream::Bytes> TestAudioStream::pull(int capacity) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_request = capacity;
  // Cleared first so that an earlier answer cannot satisfy the wait below.
  m_answer.reset();
  m_changed.notify_all();
  m_changed.wait(lock, [this] { return m_answer.has_value(); });
  // The outer optional marks that the render thread answered; the inner one is empty when no
  // stream played.
  std::optional<Bytes> answer = std::move(*m_answer);
  m_answer.reset();
  return answer;
}

void TestAudioStream::render() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_quit || m_request.has_value(); });
    if (m_quit) return;
    const int capacity = *m_request;
    m_request.reset();
    if (m_source == nullptr || !m_playing) {
      m_answer.emplace(std::nullopt);
    } else {
      // Held across the call, so a destroy waits for a pull in progress.
      Bytes buffer(static_cast<size_t>(capacity));
      int size = capacity;
      m_source->nextPacket(buffer.data(), &size);
      // The buffer is cut to the size nextPacket left in `size`: with capacity 1536 and size set
      // to 400, the answer holds 400 bytes.
      buffer.resize(static_cast<size_t>(size));
      m_answer.emplace(std::move(buffer));
    }
    m_changed.notify_all();
  }
}

}  // namespace farview::test
