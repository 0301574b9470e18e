/*
 * Tracks the time debt: beginTick pays one interval and draws once the debt is gone, and endTick
 * sets the new debt.
 */
#include "engine/view/FramePacing.h"

#include <cmath>

namespace Tessera {

void FramePacing::reset(double interval) {
  m_interval = interval;
  m_carry = 0.0;
}

bool FramePacing::beginTick() {
  m_carry -= m_interval;
  if (m_interval > 0.0 && m_carry > 0.0) {
    return false;
  }
  m_carry = 0.0;
  return true;
}

void FramePacing::endTick(double elapsedSeconds) {
  if (!(m_interval > 0.0)) {
    return;
  }
  m_carry = elapsedSeconds;
  if (elapsedSeconds > m_interval) {
    // Whole extra intervals are dropped: work of 3.2 intervals leaves 1.2, so at most one tick is
    // skipped.
    m_carry = m_interval + std::fmod(elapsedSeconds, m_interval);
  }
}

}  // namespace Tessera
