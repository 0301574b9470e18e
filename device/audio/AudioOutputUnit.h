#pragma once
// The output unit: plays the PCM that its render callback supplies, one period at a time, on a render
// thread of its own, into the sink of the session's output route (the system's sound device, the null
// sink or a WAV file). Life: construct (create), initialize (open the route), set the stream format
// and the render callback, start, stop, uninitialize, destroy (dispose).
// Threads: control operations (initialize, uninitialize, setStreamFormat, start, stop) from any thread,
// serialised by m_controlMutex; the callback runs on the render thread. m_mutex guards what the render
// thread shares: the callback and its context, m_inCallback, m_stopRequested and m_renderThread.
// After stop or setRenderCallback returns, the previous callback is not running and is never called
// again; neither may be called from inside the callback (AUDIO_ERR_WRONG_THREAD / no wait).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "device/audio/AudioFormat.h"
#include "device/audio/AudioSink.h"

namespace farview::device {

class AudioOutputUnit {
 public:
  static constexpr unsigned FRAMES_PER_PERIOD = 1024;

  AudioOutputUnit();
  ~AudioOutputUnit();
  AudioOutputUnit(const AudioOutputUnit&) = delete;
  AudioOutputUnit& operator=(const AudioOutputUnit&) = delete;

  // Opens the audio session's current output route; AUDIO_ERR_NO_DEVICE when its device is missing.
  int initialize();
  // Stops the unit and releases the route's device.
  int uninitialize();
  // The format the callback renders; refused while the unit runs.
  int setStreamFormat(const AudioStreamFormat& format);
  AudioStreamFormat streamFormat() const;
  // Replaces the callback (null: silence). Waits for a callback in progress.
  int setRenderCallback(AudioRenderCallback callback, void* context);
  int start();
  // Ends the render thread after the period in progress has been played.
  int stop();
  bool isRunning() const;

  // Units that exist in the process (created and not yet destroyed).
  static int liveUnits() { return s_liveUnits.load(); }

 private:
  void render(AudioStreamFormat format, AudioSink* sink, double clockSpeed);

  static std::atomic<int> s_liveUnits;

  mutable std::mutex m_controlMutex;
  // Guarded by m_controlMutex.
  bool m_initialized = false;
  bool m_running = false;
  AudioStreamFormat m_format{44100, 2};
  std::unique_ptr<AudioSink> m_sink;
  double m_clockSpeed = 1.0;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  // Guarded by m_mutex.
  AudioRenderCallback m_callback = nullptr;
  void* m_context = nullptr;
  bool m_inCallback = false;
  bool m_stopRequested = false;
  std::thread::id m_renderThread;
};

}  // namespace farview::device
