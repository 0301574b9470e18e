#pragma once
// A start error shown to a person in a small message box of the desktop (SDL's simple message box),
// for a program started from the desktop's menu, whose standard error nobody sees. The box waits until
// the person closes it, or until the program ends otherwise (a signal): the box goes with it. Without a
// display nothing shows.
// Threads: one thread at a time, before any window of the program is open.

#include <cstddef>
#include <string>

namespace farview::device {

// Shows `text` under `title` with an error's icon and one button; false when no box could be shown.
bool showErrorBox(const std::string& title, const std::string& text);

// `text` broken into lines of at most `width` bytes at spaces (a longer word keeps its own line), as
// the box does not wrap; line ends already in the text stay.
std::string wrapLines(const std::string& text, std::size_t width);

}  // namespace farview::device
