/*
 * Doubles the reconnect wait after each short session, up to the cap, and restarts it after a long
 * one.
 */
#include "app/session/ReconnectWait.h"

#include <algorithm>

ReconnectWait::Duration ReconnectWait::next(Duration sessionLength) {
  if (sessionLength >= kHealthySession || m_last == Duration::zero()) {
    m_last = kFirst;
  } else {
    m_last = std::min(m_last * 2, kLongest);
  }
  return m_last;
}
