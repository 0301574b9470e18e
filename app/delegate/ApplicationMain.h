#pragma once
// The process entry's logic, for the application program's `main`: ignore SIGPIPE for the whole
// process (a write to a socket the peer closed then fails with an error instead of ending the
// process), then run the application's main loop with the delegate it makes, until the application
// ends.
// Threads: the process's first thread.

#include <functional>
#include <memory>

#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/DeviceProfile.h"

// SIGPIPE's action set to ignore, no flags. False (with errno set) when the system refuses.
bool ignoreBrokenPipes();

int applicationMain(
    farview::device::MainLoop& loop, farview::device::DeviceProfile profile,
    const std::function<std::shared_ptr<farview::device::ApplicationDelegate>(farview::device::Application&)>&
        makeDelegate);
