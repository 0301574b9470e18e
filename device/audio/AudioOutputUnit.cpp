/*
 * Runs the output unit's life cycle around one render thread. start opens the sink and launches
 * render with copies of the format, sink and clock speed. stop sets m_stopRequested, wakes the
 * thread, joins it and closes the sink. Each loop of render takes the callback under m_mutex and
 * calls it unlocked with m_inCallback set. It then copies the callback's frames into a period
 * buffer padded with silence, writes that to the sink and waits out the period unless the sink
 * paces itself.
 */
#include "device/audio/AudioOutputUnit.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "device/ProgramLine.h"
#include "device/audio/AudioSession.h"

namespace farview::device {

std::atomic<int> AudioOutputUnit::s_liveUnits{0};

AudioOutputUnit::AudioOutputUnit() { ++s_liveUnits; }

AudioOutputUnit::~AudioOutputUnit() {
  uninitialize();
  --s_liveUnits;
}

int AudioOutputUnit::initialize() {
  std::lock_guard<std::mutex> control(m_controlMutex);
  if (m_initialized) {
    return AUDIO_OK;
  }
  const AudioRoute route = AudioSession::shared().outputRoute();
  m_sink = AudioSink::forRoute(route);
  if (!m_sink) {
    return AUDIO_ERR_NO_DEVICE;
  }
  // A zero, negative or NaN speed fails the test and falls back to real time.
  m_clockSpeed = route.clockSpeed > 0 ? route.clockSpeed : 1.0;
  m_initialized = true;
  return AUDIO_OK;
}

int AudioOutputUnit::uninitialize() {
  // stop comes first, and when it fails (called on the render thread) the sink stays in place, so
  // the running thread never writes to a released sink.
  const int stopped = stop();
  if (stopped != AUDIO_OK) {
    return stopped;
  }
  std::lock_guard<std::mutex> control(m_controlMutex);
  m_sink.reset();
  m_initialized = false;
  return AUDIO_OK;
}

int AudioOutputUnit::setStreamFormat(const AudioStreamFormat& format) {
  if (!format.isSupported()) {
    return AUDIO_ERR_FORMAT_NOT_SUPPORTED;
  }
  std::lock_guard<std::mutex> control(m_controlMutex);
  if (m_running) {
    return AUDIO_ERR_NOT_WRITABLE;
  }
  m_format = format;
  return AUDIO_OK;
}

AudioStreamFormat AudioOutputUnit::streamFormat() const {
  std::lock_guard<std::mutex> control(m_controlMutex);
  return m_format;
}

int AudioOutputUnit::setRenderCallback(AudioRenderCallback callback, void* context) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_callback = callback;
  m_context = context;
  // On the render thread m_inCallback is this thread's own flag, so the wait would never end;
  // there the new callback simply takes effect from the next period.
  if (std::this_thread::get_id() != m_renderThread) {
    m_changed.wait(lock, [this] { return !m_inCallback; });
  }
  return AUDIO_OK;
}

int AudioOutputUnit::start() {
  std::lock_guard<std::mutex> control(m_controlMutex);
  if (!m_initialized) {
    return AUDIO_ERR_UNINITIALIZED;
  }
  if (m_running) {
    return AUDIO_OK;
  }
  if (!m_sink->open(m_format)) {
    return AUDIO_ERR_DEVICE_FAILED;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopRequested = false;
  }
  // The thread gets its own copies, so it never reads the fields guarded by m_controlMutex.
  m_thread = std::thread(&AudioOutputUnit::render, this, m_format, m_sink.get(), m_clockSpeed);
  m_running = true;
  return AUDIO_OK;
}

int AudioOutputUnit::stop() {
  std::lock_guard<std::mutex> control(m_controlMutex);
  if (!m_running) {
    return AUDIO_OK;
  }
  // A thread cannot join itself, hence the error.
  if (std::this_thread::get_id() == m_thread.get_id()) {
    return AUDIO_ERR_WRONG_THREAD;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopRequested = true;
  }
  m_changed.notify_all();
  m_thread.join();
  m_sink->close();
  m_running = false;
  return AUDIO_OK;
}

bool AudioOutputUnit::isRunning() const {
  std::lock_guard<std::mutex> control(m_controlMutex);
  return m_running;
}

void AudioOutputUnit::render(AudioStreamFormat format, AudioSink* sink, double clockSpeed) {
  using Clock = std::chrono::steady_clock;
  const unsigned bytesPerFrame = format.bytesPerFrame();
  const unsigned capacity = FRAMES_PER_PERIOD * bytesPerFrame;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(FRAMES_PER_PERIOD / (format.sampleRate * clockSpeed)));
  std::vector<int16_t> samples(FRAMES_PER_PERIOD * format.channels);
  bool pacedBySink = sink->pacesItself();
  uint64_t sampleTime = 0;
  Clock::time_point deadline = Clock::now();

  pthread_setname_np(pthread_self(), "audio-render");
  std::unique_lock<std::mutex> lock(m_mutex);
  m_renderThread = std::this_thread::get_id();
  while (!m_stopRequested) {
    if (AudioSession::shared().isInterrupted()) {
      // While interrupted, the callback is not called and sampleTime does not advance. The
      // deadline restarts afterwards, so no burst of periods follows the interruption.
      m_changed.wait_for(lock, period, [this] { return m_stopRequested; });
      deadline = Clock::now();
      continue;
    }
    // Copied under the lock, so the call uses a matching callback and context even if
    // setRenderCallback replaces them during the call.
    const AudioRenderCallback callback = m_callback;
    void* const context = m_context;
    m_inCallback = true;
    lock.unlock();

    AudioBuffer buffer{format.channels, capacity, samples.data()};
    const int status = callback ? callback(context, sampleTime, FRAMES_PER_PERIOD, buffer) : AUDIO_OK;
    unsigned filled = 0;
    if (callback && status == AUDIO_OK && buffer.data != nullptr) {
      // Rounds down to whole frames: stereo (4 bytes a frame) with byteSize 1023 keeps 1020 bytes,
      // and a byteSize above capacity is cut to capacity.
      filled = std::min(buffer.byteSize, capacity) / bytesPerFrame * bytesPerFrame;
      if (buffer.data != samples.data()) {
        // The callback may point the buffer at its own memory; memmove also copes with overlap.
        std::memmove(samples.data(), buffer.data, filled);
      }
    }
    std::memset(reinterpret_cast<char*>(samples.data()) + filled, 0, capacity - filled);

    lock.lock();
    m_inCallback = false;
    lock.unlock();
    m_changed.notify_all();

    // write is always called. Only a self-paced sink's first failure switches the loop to clock
    // pacing, with one line.
    if (!sink->write(samples.data(), FRAMES_PER_PERIOD) && pacedBySink) {
      writeProgramLine("audio: the output device failed; playing on without it");
      pacedBySink = false;
    }
    sampleTime += FRAMES_PER_PERIOD;

    lock.lock();
    if (!pacedBySink) {
      deadline += period;
      const Clock::time_point now = Clock::now();
      // Example with a 23.2 ms period: a deadline more than 92.8 ms in the past restarts from now
      // instead of playing the missed periods back to back.
      if (deadline + 4 * period < now) {
        deadline = now;  // fell far behind (a slow callback): do not rush to catch up
      }
      m_changed.wait_until(lock, deadline, [this] { return m_stopRequested; });
    }
  }
  m_renderThread = std::thread::id();
}

}  // namespace farview::device
