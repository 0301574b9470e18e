#pragma once
// The stop address of the last connection a login made, kept for the whole process and fetched once
// when the application terminates, so that the service ends that account's session at once. The
// address carries the account's password: it is never logged, shown or written to a file.
// Threads: main thread only (the login stores it, termination fetches it). No lock.

#include <optional>
#include <string>

class StopAddress {
 public:
  // Replaces the stored address; it is never cleared.
  static void store(const std::string& address);
  static const std::optional<std::string>& stored();
};

// At termination: a blocking GET of the stored address through the synchronous URL loader, with that
// time-out as the bound on the whole fetch and on each wait for data (the loader waits at most twice
// that and one second); its result and any failure are ignored. Nothing happens when no address is
// stored.
void app_send_stop_url(double timeoutSeconds = 60.0);
