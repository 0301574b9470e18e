/*
 * Ignores SIGPIPE, then hands the loop, profile and delegate maker to `Application::run`.
 */
#include "app/delegate/ApplicationMain.h"

#include <csignal>

bool ignoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  return sigaction(SIGPIPE, &action, nullptr) == 0;
}

int applicationMain(
    farview::device::MainLoop& loop, farview::device::DeviceProfile profile,
    const std::function<std::shared_ptr<farview::device::ApplicationDelegate>(farview::device::Application&)>&
        makeDelegate) {
  // The result is not checked, so the launch goes on even when the system refuses.
  ignoreBrokenPipes();
  return farview::device::Application::run(loop, std::move(profile), makeDelegate);
}
