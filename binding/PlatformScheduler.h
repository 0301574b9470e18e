#pragma once
// The platform's timers on the main loop: `schedule` gives each event a handle (never
// INVALID_HANDLE, also after the counter wraps) and a main-loop timer; a firing looks the event up by
// its handle and calls its listener with the lock released, so the listener may schedule and
// unschedule freely, its own handle included. Unscheduling invalidates the event's timer at once, so
// no callback follows, not even one already due.
// Threads: the main thread (the thread that runs the loop); callbacks run there, never inside
// `schedule`. m_mutex guards the event list and the handle counter.

#include <memory>
#include <mutex>
#include <vector>

#include "engine/platform/Platform.h"

namespace farview::device {
class MainLoop;
class Timer;
}  // namespace farview::device

namespace Tessera {

class PlatformScheduler {
 public:
  PlatformScheduler(Platform& platform, farview::device::MainLoop& loop, unsigned firstHandle = 1);
  // Invalidates every timer still scheduled: no callback reaches a listener afterwards.
  ~PlatformScheduler();
  PlatformScheduler(const PlatformScheduler&) = delete;
  PlatformScheduler& operator=(const PlatformScheduler&) = delete;

  unsigned schedule(PlatformSchedulerListener* listener, int id, int param, float seconds, bool repeats);
  void unschedule(unsigned handle);
  void unscheduleAll(PlatformSchedulerListener* listener);

 private:
  struct Event {
    unsigned handle;
    PlatformSchedulerListener* listener;
    int id;
    int param;
    bool repeats;
    std::shared_ptr<farview::device::Timer> timer;
  };

  void fire(unsigned handle);
  std::vector<Event>::iterator findEvent(unsigned handle);  // with m_mutex held

  Platform& m_platform;
  farview::device::MainLoop& m_loop;
  std::mutex m_mutex;
  std::vector<Event> m_events;  // sorted by handle; guarded by m_mutex
  unsigned m_nextHandle;        // guarded by m_mutex
};

}  // namespace Tessera
