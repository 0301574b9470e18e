#pragma once
// What the X display that DISPLAY names holds, read through Xlib for the window tests: its shown
// top-level windows with their names, and a window's 32-bit properties (such as _NET_WM_ICON). Xlib
// sees what xdotool does not: a window named only in UTF-8, as SDL's message box is.
// Threads: the test thread. Each call opens a connection of its own and closes it again.

#include <string>
#include <vector>

namespace farview::test {

struct TopWindow {
  unsigned long id = 0;
  std::string name;  // _NET_WM_NAME, else WM_NAME
};

// The root window's children that are shown (mapped and viewable); none without a display.
std::vector<TopWindow> shownTopWindows();
// The items of a window's 32-bit property `name` (CARDINAL and the like, each in an unsigned long as
// Xlib gives them); empty when the window has no such property.
std::vector<unsigned long> cardinalProperty(unsigned long window, const std::string& name);

}  // namespace farview::test
