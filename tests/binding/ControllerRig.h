#pragma once
// What the controller tests need of a session: a connection that is logged in to the Python session
// peer (connected, its client not yet running) and the client messages that peer decoded. The
// session is asked of the Python broker on the device platform and its own main loop; the connection
// and its session client use the platform the test gives.
// Threads: made and used on the test thread, which runs the rig's main loop while it logs in; the
// peers run in their own processes.

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "binding/PlatformUrliOS.h"
#include "engine/broker/Connection.h"
#include "engine/platform/Platform.h"
#include "tests/support/TestPlatform.h"

namespace farview::test {

class PeerProcess;

// The test platform with the device's URL parser, whose escape the session start's clipboard command
// uses.
class UrlTestPlatform : public TestPlatform {
 public:
  Tessera::PlatformUrl* createUrl(const std::string& text) override { return new Tessera::PlatformUrliOS(text); }
};

class ControllerRig {
 public:
  // Starts the session peer with a host display of 1024×768 (and the script of session_server.py's
  // scenarios to play after the handshake, when given) and brings a connection, made on platform, to
  // the logged-in state; its client's receive thread is not started.
  explicit ControllerRig(Tessera::Platform& platform, const Json::Value& script = Json::Value());
  ~ControllerRig();

  Tessera::Connection& connection();
  // Every client message the peer decoded since the last call, in the order sent, as text:
  // "m x y reserved buttons reserved", "s dx dy", "v srcX srcY srcWidth srcHeight viewWidth viewHeight",
  // "c text", "p timestamp". Returns only once the peer has decoded everything sent before the call.
  std::vector<std::string> messages();
  // The session peer, for its log.
  const PeerProcess& sessionPeer() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace farview::test
