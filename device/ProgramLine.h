#pragma once
// The device's own lines on standard error, each starting with the program's name ("farview: " in the
// application, "farview-session: " in the session runner), so that a person reading a program's
// output sees whose line it is. Each program names itself at the start of main; until then the name
// is the one the program was started under.
// Threads: any; one line is written whole.

#include <string>

namespace farview::device {

// Sets the name that starts every later line.
void setProgramName(const std::string& name);
std::string programName();

// Writes "<program>: <text>" and a line end to standard error.
void writeProgramLine(const std::string& text);

}  // namespace farview::device
