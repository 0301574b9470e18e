/*
 * Runs the display link on a repeating main-loop timer set to the refresh interval. Each firing
 * counts one refresh, and every frameInterval-th firing stamps the loop's time and calls the
 * target. The timer holds the link only weakly, so once the link is dropped it stops ticking.
 * Pausing and invalidation remove the timer, and resuming creates a new one.
 */
#include "device/runloop/DisplayLink.h"

#include <chrono>
#include <cmath>

#include "device/Check.h"

namespace farview::device {

namespace {
// NaN, infinite, or out-of-range rates fall back to 60 Hz, so the duration and timer interval are
// never zero or negative.
double validRate(double refreshRate) {
  return std::isfinite(refreshRate) && refreshRate >= 1 && refreshRate <= 1000 ? refreshRate : 60;
}
}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::create(MainLoop& loop, Target target, double refreshRate) {
  std::shared_ptr<DisplayLink> link(new DisplayLink(loop, std::move(target), refreshRate));
  link->m_self = link;
  link->start();
  return link;
}

DisplayLink::DisplayLink(MainLoop& loop, Target target, double refreshRate)
    : m_loop(loop),
      m_target(std::move(target)),
      m_duration(1.0 / validRate(refreshRate)),
      m_interval(std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(m_duration))) {}

DisplayLink::~DisplayLink() { stopTimer(); }

void DisplayLink::start() {
  if (!m_valid || m_paused || m_timer != nullptr) return;
  std::weak_ptr<DisplayLink> weak = m_self;
  m_timer = m_loop.addTimer(m_interval, true, [weak] {
    if (std::shared_ptr<DisplayLink> link = weak.lock()) link->tick();
  });
}

void DisplayLink::stopTimer() {
  if (m_timer == nullptr) return;
  m_timer->invalidate();
  m_timer.reset();
}

void DisplayLink::tick() {
  if (!m_valid || m_paused) return;
  // With frameInterval 3, refreshes one and two return here and the third resets the count and
  // calls the target.
  if (++m_refreshes < m_frameInterval) return;
  m_refreshes = 0;
  m_timestamp = m_loop.secondsSinceCreation();
  // The target may invalidate or drop the link: keep it alive through the call.
  std::shared_ptr<DisplayLink> keep = m_self.lock();
  // The target is copied so that an invalidate during the call, which clears m_target, cannot
  // destroy the function while it runs.
  Target target = m_target;
  target(*this);
}

void DisplayLink::setPaused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  if (paused) {
    stopTimer();
  } else {
    m_refreshes = 0;
    start();
  }
}

void DisplayLink::setFrameInterval(int interval) { m_frameInterval = interval < 1 ? 1 : interval; }

void DisplayLink::invalidate() {
  m_valid = false;
  stopTimer();
  m_target = nullptr;
}

}  // namespace farview::device
