#pragma once
// The process's audio session: its category, the output route its units open, and interruptions
// (a call, an alarm) that silence every unit until they end. Tests raise interruptions and choose
// the route (a WAV file, the null sink, a named ALSA device).
// Threads: any. m_mutex guards the category, the route and the listener list; m_notifyMutex is held
// while listeners run, so that a removed listener is never called after removeInterruptionListener
// returns. Listeners must not add or remove listeners.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace farview::device {

enum class AudioCategory {
  SoloAmbient,    // the system's default until the application sets one
  Ambient,        // mixes with other sound and obeys the silent switch
  MediaPlayback,  // the application's sound is the main sound
};

// Where output units send their sound.
struct AudioRoute {
  enum class Kind {
    Automatic,  // the system's sound device through ALSA when one exists, otherwise the null sink
    Null,       // discarded, paced by the clock
    WavFile,    // written to `target`, paced by the clock
    Alsa,       // the ALSA device named `target`
  };
  Kind kind = Kind::Automatic;
  std::string target;
  double clockSpeed = 1.0;  // how many times faster than real time a clock-paced sink runs

  static AudioRoute automatic() { return {}; }
  static AudioRoute null(double clockSpeed = 1.0) { return {Kind::Null, "", clockSpeed}; }
  static AudioRoute wavFile(const std::string& path, double clockSpeed = 1.0) {
    return {Kind::WavFile, path, clockSpeed};
  }
  static AudioRoute alsa(const std::string& device) { return {Kind::Alsa, device, 1.0}; }
};

class AudioSession {
 public:
  using InterruptionListener = std::function<void(bool began)>;

  static AudioSession& shared();

  void setCategory(AudioCategory category);
  AudioCategory category() const;

  // Takes effect for units initialised afterwards.
  void setOutputRoute(const AudioRoute& route);
  AudioRoute outputRoute() const;

  // While an interruption lasts, running units render nothing and play nothing.
  void beginInterruption();
  void endInterruption();
  bool isInterrupted() const { return m_interrupted.load(std::memory_order_acquire); }

  int addInterruptionListener(InterruptionListener listener);
  void removeInterruptionListener(int id);

 private:
  AudioSession() = default;
  void notify(bool began);

  mutable std::mutex m_mutex;
  AudioCategory m_category = AudioCategory::SoloAmbient;
  AudioRoute m_route;
  std::map<int, InterruptionListener> m_listeners;
  int m_nextListener = 1;
  std::atomic<bool> m_interrupted{false};
  std::mutex m_notifyMutex;
};

}  // namespace farview::device
