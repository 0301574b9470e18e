/*
 * Keeps the scheduled events in a vector sorted by handle, so each lookup is a binary search. Each
 * event holds its listener, id, param and a main-loop timer whose callback captures only the
 * handle. Every firing goes through fire, which finds the event again under the lock, so a timer
 * whose event is gone does nothing. One-shot events are removed before their listener runs, and
 * repeating ones stay until they are unscheduled.
 */
#include "binding/PlatformScheduler.h"

#include <algorithm>

#include "device/runloop/MainLoop.h"
#include "engine/platform/Base.h"

namespace Tessera {

PlatformScheduler::PlatformScheduler(Platform& platform, farview::device::MainLoop& loop, unsigned firstHandle)
    : m_platform(platform), m_loop(loop), m_nextHandle(firstHandle) {}

PlatformScheduler::~PlatformScheduler() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the timers are invalidated here; the Event records go with the member vector.
  for (Event& event : m_events) event.timer->invalidate();
}

std::vector<PlatformScheduler::Event>::iterator PlatformScheduler::findEvent(unsigned handle) {
  // lower_bound gives the first handle not below the one asked; it is a match only when equal,
  // else end().
  auto it = std::lower_bound(m_events.begin(), m_events.end(), handle,
                             [](const Event& event, unsigned h) { return event.handle < h; });
  return it != m_events.end() && it->handle == handle ? it : m_events.end();
}

unsigned PlatformScheduler::schedule(PlatformSchedulerListener* listener, int id, int param, float seconds,
                                     bool repeats) {
  TESSERA_NON_NULL(listener);
  std::lock_guard<std::mutex> lock(m_mutex);
  // After the counter wraps, skip INVALID_HANDLE and every handle that is still in use.
  unsigned handle = m_nextHandle++;
  while (handle == Platform::INVALID_HANDLE || findEvent(handle) != m_events.end()) handle = m_nextHandle++;
  // The callback captures the handle, not an iterator, because inserting and erasing move the
  // events in the vector.
  auto timer = m_loop.addTimer(static_cast<double>(seconds), repeats, [this, handle] { fire(handle); });
  const auto at = std::lower_bound(m_events.begin(), m_events.end(), handle,
                                   [](const Event& event, unsigned h) { return event.handle < h; });
  // Inserting at the lower bound keeps the vector sorted, which findEvent relies on.
  m_events.insert(at, Event{handle, listener, id, param, repeats, std::move(timer)});
  return handle;
}

void PlatformScheduler::unschedule(unsigned handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = findEvent(handle);
  if (it == m_events.end()) return;
  it->timer->invalidate();
  m_events.erase(it);
}

void PlatformScheduler::unscheduleAll(PlatformSchedulerListener* listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::erase_if(m_events, [listener](const Event& event) {
    if (event.listener != listener) return false;
    event.timer->invalidate();
    return true;
  });
}

// The fields are copied under the lock because the listener may schedule or unschedule, which
// moves or erases the entry.
void PlatformScheduler::fire(unsigned handle) {
  PlatformSchedulerListener* listener = nullptr;
  int id = 0;
  int param = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = findEvent(handle);
    if (it == m_events.end()) return;  // unscheduled; its timer is already invalid
    listener = it->listener;
    id = it->id;
    param = it->param;
    // A one-shot event goes before the call, so its handle is free and unscheduling it from the
    // listener does nothing.
    if (!it->repeats) m_events.erase(it);
  }
  // Called without the lock; the mutex is not recursive, so the listener's own calls back into the
  // scheduler would otherwise deadlock.
  listener->onScheduledEvent(m_platform, handle, id, param);
}

}  // namespace Tessera
