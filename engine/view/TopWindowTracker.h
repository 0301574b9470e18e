#pragma once
// The remote top-window index last reported to the application: a new index is reported once; the
// same index again, or -1 (none), is never reported and never stored.
// Threads: main thread (the view's display tick); no locks.

namespace Tessera {

class TopWindowTracker {
 public:
  static constexpr int kNone = -1;

  // True when `index` must be reported; it is then the stored index.
  bool update(int index) {
    if (index == kNone || index == m_index) {
      return false;
    }
    m_index = index;
    return true;
  }
  void reset() { m_index = kNone; }
  int index() const { return m_index; }

 private:
  int m_index = kNone;
};

}  // namespace Tessera
