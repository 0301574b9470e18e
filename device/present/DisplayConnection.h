#pragma once
// The desktop display's connection behind an SDL window, kept apart from the rest of the presenter
// (the X headers define names that clash with ours).
// Threads: the thread that owns the window.

struct SDL_Window;

namespace farview::device {

// The descriptor of the X display connection that `window` is shown through (what the display sends
// arrives there); -1 for another kind of display.
int displayConnectionDescriptor(SDL_Window* window);

}  // namespace farview::device
