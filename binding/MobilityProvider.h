#pragma once
// The base of the page monitor's providers: a click and typed text through the session client of the
// page monitor's view controller (ClientMonitor::controller), sent only while that client runs.
// Threads: main thread only.

#include <string>

class MobilityProvider {
 public:
  virtual ~MobilityProvider() = default;

  // Button 1 down, then up, at a page point.
  void clickX(int x, int y);
  // Types `text` key by key (UTF-16 units) as scan codes; a character without one goes as a Unicode
  // character (a surrogate pair as one).
  void sendText(const std::u16string& text);
};
