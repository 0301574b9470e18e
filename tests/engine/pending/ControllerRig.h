#pragma once
// What the controller tests need of a session: a connection that is logged in to the Python session
// peer (connected, its client not yet running) and the client messages that peer decoded.
// Threads: made and used on the test thread; the peer runs in its own process.

#include <memory>
#include <string>
#include <vector>

#include "engine/broker/Connection.h"
#include "engine/platform/Platform.h"

namespace farview::test {

class ControllerRig {
 public:
  // Starts the session peer with a host display of 1024×768 and brings a connection, made on
  // platform, to the logged-in state; its client's receive thread is not started.
  explicit ControllerRig(Tessera::Platform& platform);
  ~ControllerRig();

  Tessera::Connection& connection();
  // Every client message the peer decoded since the last call, in the order sent, as text:
  // "m x y reserved buttons reserved", "s dx dy", "v srcX srcY srcWidth srcHeight viewWidth viewHeight",
  // "c text", "p timestamp". Returns only once the peer has decoded everything sent before the call.
  std::vector<std::string> messages();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace farview::test
