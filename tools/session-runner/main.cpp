// farview-session: one headless browsing session against a Farview service, for demonstrations and
// end-to-end checks. Writes one JSON object a line for each event and a summary line last. Exit
// status: 0 after a session that ran without failure, 1 after a failure, 2 on a usage error (nothing
// is sent then), 128 + the signal's number after SIGINT (130) or SIGTERM (143), which stop the session
// as the disconnect button does; a second signal ends the program at once, and so does one that comes
// before the session is made (while the arguments and their files are read).
// Standard output carries the JSON lines only. Standard error carries the runner's lines: a failure's
// reason, plain notes, and the session engine's log lines (which the engine also prints to standard
// output; that copy is dropped, the platform's log shows them).

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "binding/DecoderLog.h"
#include "device/ProgramLine.h"
#include "device/audio/AudioSession.h"
#include "device/runloop/MainLoop.h"
#include "tools/session-runner/RunnerArguments.h"
#include "device/runloop/TerminationSignals.h"
#include "tools/session-runner/RunnerLog.h"
#include "tools/session-runner/RunnerPlatform.h"
#include "tools/session-runner/SessionRunner.h"

namespace {

// The session that a signal interrupts; main thread only.
farview::runner::SessionRunner* g_current = nullptr;

}  // namespace

int main(int argc, char** argv) {
  farview::device::setProgramName("farview-session");  // the device's own lines start "farview-session: "
  // Before any thread starts, so that every thread inherits the mask and only the waiter takes them.
  // Until the session is about to start, a signal ends the program at once.
  farview::device::takeTerminationSignals();

  std::string problem;
  const std::vector<std::string> words(argv + 1, argv + argc);
  const std::optional<farview::runner::RunnerArguments> arguments = farview::runner::parseArguments(
      words,
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      },
      &problem);
  if (!arguments) {
    farview::runner::RunnerLog::shared().failure(farview::runner::printable(problem, 300) +
                                                 " (farview-session --help lists the options)");
    return 2;
  }
  if (arguments->help) {
    std::cout << farview::runner::RUNNER_USAGE;
    return 0;
  }
  if (arguments->version) {
    std::cout << "farview-session " << FARVIEW_PROGRAM_VERSION << "\n";
    return 0;
  }
  farview::runner::RunnerOptions options = arguments->options;
  options.wavFile = arguments->wav;

  // A configuration-only packet makes the decoder say "no frame!"; the session's own checks report
  // pictures that never come.
  Tessera::quietNoPictureNotes();
  // Headless: the sound goes to a WAV file when asked, otherwise nowhere (paced as a device would be).
  farview::device::AudioSession::shared().setOutputRoute(options.wavFile.empty()
                                                             ? farview::device::AudioRoute::null()
                                                             : farview::device::AudioRoute::wavFile(options.wavFile));
  // The events keep the original standard output; what the engine prints there is dropped.
  std::cout.flush();
  const int eventsFd = dup(STDOUT_FILENO);
  const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (eventsFd < 0 || discard < 0 || dup2(discard, STDOUT_FILENO) < 0) {
    farview::runner::RunnerLog::shared().failure("cannot set up standard output");
    return 1;
  }
  close(discard);
  __gnu_cxx::stdio_filebuf<char> eventsBuffer(eventsFd, std::ios::out);
  std::ostream events(&eventsBuffer);

  farview::runner::RunnerPlatform& platform = farview::runner::runnerPlatform(
      options.caFile, arguments->gles2, options.resourceFolder, options.exchangeLimit);
  // From here the first SIGINT or SIGTERM interrupts the session; a second ends the program at once.
  farview::device::armTerminationSignals(platform.mainLoop(), [] {
    if (g_current != nullptr) g_current->interrupt();
  });

  farview::runner::RunnerSummary summary;
  {
    farview::runner::SessionRunner runner(platform, options, events);
    g_current = &runner;
    summary = runner.run();
    g_current = nullptr;
  }
  events.flush();
  // The sound's file is complete once its unit has closed, which the session's end did.
  farview::device::AudioSession::shared().setOutputRoute(farview::device::AudioRoute::null());
  if (const int signal = farview::device::firstTerminationSignal(); signal != 0) return 128 + signal;
  return summary.clean() ? 0 : 1;
}
