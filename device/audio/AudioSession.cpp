/*
 * Keeps one process-wide session whose category and route are read and written under m_mutex. Its
 * interruption flag notifies only on a real transition, and each transition calls every listener
 * with the new state.
 */
#include "device/audio/AudioSession.h"

#include <vector>

namespace farview::device {

AudioSession& AudioSession::shared() {
  static AudioSession session;
  return session;
}

void AudioSession::setCategory(AudioCategory category) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_category = category;
}

AudioCategory AudioSession::category() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_category;
}

void AudioSession::setOutputRoute(const AudioRoute& route) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_route = route;
}

AudioRoute AudioSession::outputRoute() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_route;
}

void AudioSession::beginInterruption() {
  // exchange makes a repeated begin a no-op: only the call that flips the flag notifies.
  if (!m_interrupted.exchange(true, std::memory_order_acq_rel)) {
    notify(true);
  }
}

void AudioSession::endInterruption() {
  if (m_interrupted.exchange(false, std::memory_order_acq_rel)) {
    notify(false);
  }
}

int AudioSession::addInterruptionListener(InterruptionListener listener) {
  // Locks are taken in notify's order, m_notifyMutex then m_mutex, so a change to the listeners
  // waits for any notification in progress.
  std::lock_guard<std::mutex> notifying(m_notifyMutex);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_listeners.emplace(m_nextListener, std::move(listener));
  // Ids count up from 1; erasing an unknown id does nothing.
  return m_nextListener++;
}

void AudioSession::removeInterruptionListener(int id) {
  std::lock_guard<std::mutex> notifying(m_notifyMutex);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_listeners.erase(id);
}

void AudioSession::notify(bool began) {
  std::lock_guard<std::mutex> notifying(m_notifyMutex);
  std::vector<InterruptionListener> listeners;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Listeners are copied and then run with m_mutex released, so they can read the category or
    // route. They run in id order.
    for (const auto& entry : m_listeners) listeners.push_back(entry.second);
  }
  for (const InterruptionListener& listener : listeners) listener(began);
}

}  // namespace farview::device
