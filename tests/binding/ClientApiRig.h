#pragma once
// What the client API tests share. The API objects use the process-wide platform object: the rig
// configures it once per test process (the test CA, a private data folder, the process's main loop)
// and every test starts with no UID stored for the loopback broker. The fixture adds to the broker
// fixture (peers, the secrets no log line may hold) the main loop of that platform, standard error as
// read so far, and a last turn of the loop at the end, so that objects kept for one more turn go.
// Threads: the test thread is the process's main thread and runs the main loop.

#include <chrono>
#include <functional>
#include <string>

#include "binding/PlatformiOS.h"
#include "tests/binding/BrokerRig.h"

namespace farview::test {

// The process-wide platform, configured for tests on first use, with OpenGL ES 2 or without it (the
// canvas path) as the first call says; null when something else made it before (then the client API
// tests cannot run in this process: ctest runs each test on its own).
Tessera::PlatformiOS* clientPlatform(bool gles2 = false);

class ClientApiFixture : public BrokerFixture {
 protected:
  void SetUp() override;
  // The process-wide platform the fixture runs on (null: made before by something else); by default
  // clientPlatform() without OpenGL ES 2, on the real clock.
  virtual Tessera::PlatformiOS* processPlatform() { return clientPlatform(); }
  void TearDown() override;

  Tessera::PlatformiOS& platformObject() { return *m_platform; }
  // Runs the platform's main loop until done holds (false after the limit).
  bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Runs the platform's main loop for a while, for checks that nothing (more) happens.
  void runMainLoopFor(std::chrono::milliseconds time);
  // Runs the main loop until everything posted before this call has run: objects kept for one more
  // turn are gone afterwards.
  void turnMainLoop();
  // Everything written to standard error since the test began.
  std::string standardError();

 private:
  Tessera::PlatformiOS* m_platform = nullptr;
  std::string m_err;
};

}  // namespace farview::test
