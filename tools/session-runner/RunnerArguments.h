#pragma once
// The runner's command line and environment, read and checked before anything is sent: the options,
// the password (FARVIEW_PASSWORD, --password-file or --password), the product key and secret, and
// every path the run will read or write. A problem gives one message and exit status 2.
// Threads: any; pure apart from the file checks.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/gl/Gles2Choice.h"
#include "tools/session-runner/SessionRunner.h"

namespace farview::runner {

struct RunnerArguments {
  RunnerOptions options;
  std::string wav;  // the WAV file the sound goes to; empty: none
  // Whether the device draws with OpenGL ES 2 (--gles2, else FARVIEW_GLES2; auto when neither).
  device::Gles2Mode gles2 = device::Gles2Mode::Auto;
  bool help = false;
  bool version = false;  // --version: the program's name and version, nothing else
};

// The environment as the parser sees it: the value of a name, or none.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The arguments after the program's name. On a problem: none, and `problem` says what (one line).
std::optional<RunnerArguments> parseArguments(const std::vector<std::string>& arguments,
                                              const Environment& environment, std::string* problem);

// The option list, as --help prints it.
extern const char* const RUNNER_USAGE;

}  // namespace farview::runner
