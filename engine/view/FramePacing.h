#pragma once
// The pacing of the display ticks: a tick whose work took e seconds leaves a debt that later ticks
// pay off one interval each. A tick that took no longer than one interval leaves a debt that the next
// tick clears, so the next tick draws; one that took 2.5 intervals leaves 1.5: the next tick is skipped
// (0.5 left) and the one after draws. An interval of 0 disables the pacing. The caller measures e on
// a monotonic clock.
// Threads: main thread (the view's display tick); no locks.

namespace Tessera {

class FramePacing {
 public:
  // Seconds per display tick; clears the debt.
  void reset(double interval);
  // At the start of a tick: pays one interval of the debt; true when this tick draws.
  bool beginTick();
  // After a tick that drew: the seconds its work took become the new debt.
  void endTick(double elapsedSeconds);

  double interval() const { return m_interval; }
  double carry() const { return m_carry; }

 private:
  double m_interval = 0.0;  // seconds per display tick; 0 disables the pacing
  double m_carry = 0.0;     // time debt, seconds
};

}  // namespace Tessera
