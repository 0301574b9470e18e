/*
 * Keeps one Touch per finger that is down in m_active. began creates them, moved and ended update
 * them, and cancelAll empties the map. Each entry point collects the touches it changed and hands
 * them to deliver, which groups them by view and calls that view's handler once per group. The tap
 * count carries on from the last lifted finger when the next one lands on the same view soon
 * enough and close enough. Fingers that began did not take have no entry, so their later moves and
 * lifts are ignored.
 */
#include "device/ui/TouchDispatcher.h"

#include <algorithm>
#include <cmath>

#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {
namespace {

constexpr double kMultiTapInterval = 0.35;  // seconds between taps that count together
constexpr double kMultiTapDistance = 20;    // points

}  // namespace

std::shared_ptr<Touch> TouchDispatcher::touch(int finger) const {
  auto it = m_active.find(finger);
  return it == m_active.end() ? nullptr : it->second;
}

void TouchDispatcher::began(const std::vector<FingerPoint>& fingers, double timestamp) {
  std::vector<std::shared_ptr<Touch>> fresh;
  for (const FingerPoint& f : fingers) {
    if (m_active.count(f.finger)) continue;  // already down
    View* hit = m_window.hitTest(f.location);
    if (!hit) continue;
    // The busy check also looks at touches made earlier in this same call, so two fingers landing
    // together on a single-touch view still give one touch.
    if (!hit->isMultipleTouchEnabled()) {
      // A single-touch view keeps its first finger; the others are dropped.
      bool busy = std::any_of(m_active.begin(), m_active.end(), [hit](auto& a) { return a.second->view() == hit; }) ||
                  std::any_of(fresh.begin(), fresh.end(), [hit](auto& t) { return t->view() == hit; });
      if (busy) continue;
    }
    const double dx = f.location.x - m_lastTap.location.x, dy = f.location.y - m_lastTap.location.y;
    // Example: a lift at (100, 100) at 1.0 s, then a finger down on the same view at (110, 105) at
    // 1.2 s. Since 0.2 s ≤ 0.35 and about 11.2 points ≤ 20, the new touch gets the previous count
    // plus one. The starting timestamp of -1e9 keeps the first touch at a count of 1.
    const bool again = m_lastTap.view == hit && timestamp - m_lastTap.timestamp <= kMultiTapInterval &&
                       std::hypot(dx, dy) <= kMultiTapDistance;
    auto t = std::make_shared<Touch>(m_nextId++, f.finger, f.location, timestamp, again ? m_lastTap.count + 1 : 1);
    t->m_view = hit->self();
    m_active[f.finger] = t;
    fresh.push_back(t);
  }
  deliver(fresh, TouchPhase::Began);
}

std::shared_ptr<Touch> TouchDispatcher::advance(const FingerPoint& f, double timestamp, TouchPhase phase) {
  auto t = touch(f.finger);
  if (!t) return nullptr;
  t->m_previousLocation = t->m_location;
  t->m_location = f.location;
  t->m_timestamp = timestamp;
  t->m_phase = phase;
  return t;
}

void TouchDispatcher::moved(const std::vector<FingerPoint>& fingers, double timestamp) {
  std::vector<std::shared_ptr<Touch>> touches;
  for (const FingerPoint& f : fingers) {
    if (auto t = advance(f, timestamp, TouchPhase::Moved)) touches.push_back(t);
  }
  deliver(touches, TouchPhase::Moved);
}

void TouchDispatcher::ended(const std::vector<FingerPoint>& fingers, double timestamp) {
  std::vector<std::shared_ptr<Touch>> touches;
  for (const FingerPoint& f : fingers) {
    auto t = advance(f, timestamp, TouchPhase::Ended);
    if (!t) continue;
    // The finger leaves the map before delivery, so a handler that asks touch() for it gets null.
    // Its lift becomes the reference for the next tap count.
    m_active.erase(f.finger);
    m_lastTap = LastTap{f.location, timestamp, t->view(), t->tapCount()};
    touches.push_back(t);
  }
  deliver(touches, TouchPhase::Ended);
}

void TouchDispatcher::cancelAll(double timestamp) {
  std::vector<std::shared_ptr<Touch>> touches;
  for (auto& [finger, t] : m_active) {
    t->m_timestamp = timestamp;
    t->m_phase = TouchPhase::Cancelled;
    touches.push_back(t);
  }
  m_active.clear();
  deliver(touches, TouchPhase::Cancelled);
}

void TouchDispatcher::deliver(std::vector<std::shared_ptr<Touch>> touches, TouchPhase phase) {
  // One call per view, in the order of each view's first finger.
  std::sort(touches.begin(), touches.end(), [](auto& a, auto& b) { return a->finger() < b->finger(); });
  std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
  for (auto& t : touches) {
    // Touches whose view is gone are dropped. Each grouped view is held strongly in groups, which
    // keeps it alive while the handlers run.
    auto view = t->m_view.lock();
    if (!view) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == view; });
    if (it == groups.end()) {
      groups.push_back({view, {t}});
    } else {
      it->second.push_back(t);
    }
  }
  for (auto& [view, set] : groups) {
    switch (phase) {
      case TouchPhase::Began: view->touchesBegan(set); break;
      case TouchPhase::Moved: view->touchesMoved(set); break;
      case TouchPhase::Ended: view->touchesEnded(set); break;
      case TouchPhase::Cancelled: view->touchesCancelled(set); break;
      case TouchPhase::Stationary: break;
    }
  }
}

}  // namespace farview::device
