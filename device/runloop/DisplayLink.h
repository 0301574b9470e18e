#pragma once
// A display link: calls its target once per screen refresh (60 Hz by default) on a main loop, on that
// loop's clock (virtual in tests). Every `frameInterval`-th refresh calls the target. While paused
// nothing is called. Invalidation is final: once `invalidate` returns the target is never called again,
// also when a tick was already due. `duration` is the refresh interval from creation on (never 0 before
// the first tick, so a pacing that reads it early works).
// The target is not owned: give it a callable that holds a weak reference when the target may go first.
// Threads: main thread (the thread that runs the loop) only.

#include <functional>
#include <memory>

#include "device/runloop/MainLoop.h"

namespace farview::device {

class DisplayLink {
 public:
  using Target = std::function<void(DisplayLink&)>;

  // Starts ticking at once (not paused).
  static std::shared_ptr<DisplayLink> create(MainLoop& loop, Target target, double refreshRate = 60);
  ~DisplayLink();
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  void setPaused(bool paused);
  bool isPaused() const { return m_paused; }
  // Refreshes per call of the target, at least 1.
  void setFrameInterval(int interval);
  int frameInterval() const { return m_frameInterval; }
  // Seconds between two screen refreshes.
  double duration() const { return m_duration; }
  // The loop's time of the last call of the target, in seconds of the loop's clock; 0 before the first.
  double timestamp() const { return m_timestamp; }
  void invalidate();
  bool isValid() const { return m_valid; }

 private:
  DisplayLink(MainLoop& loop, Target target, double refreshRate);
  void start();
  void stopTimer();
  void tick();

  MainLoop& m_loop;
  Target m_target;
  const double m_duration;
  const MainLoop::Clock::duration m_interval;
  std::weak_ptr<DisplayLink> m_self;
  std::shared_ptr<Timer> m_timer;  // running while valid and not paused
  bool m_paused = false;
  bool m_valid = true;
  int m_frameInterval = 1;
  long long m_refreshes = 0;  // since the last call of the target
  double m_timestamp = 0;
};

}  // namespace farview::device
