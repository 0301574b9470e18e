#pragma once
// The application's handle on one browsing session. Made through a TesseraBroker from a
// TesseraConnectionDef; `connect` asks the broker for a session, and the outcome (login with the
// broker's configuration, a failure code, later the disconnection) reaches the
// TesseraConnectionDelegate on the main thread. The connection keeps its broker alive.
// A region set with `setRegion` goes to the next connection made successfully, and to no later one.
// Threads: main thread only. The accessors that read the session client (alive, the display size, the
// last audio time) read values the receive thread writes; a slightly old value is fine there. No lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "binding/ConnectioniOS.h"
#include "binding/TesseraConnectionDelegateProxy.h"
#include "engine/platform/Base.h"

class TesseraBroker;

// What the application fills to make a connection; read once by `connectionThroughBroker`, which
// keeps no reference.
struct TesseraConnectionDef {
  std::string email;          // account login; sent as the session request's user information
  std::string password;
  std::string groupName;      // group login
  std::string groupSecret;
  std::string groupUrlId;
  std::string openURLString;  // the address the session opens first
  std::weak_ptr<TesseraConnectionDelegate> delegate;
  int hostDisplayWidth = 0;   // the remote display size asked for; 0: the server chooses
  int hostDisplayHeight = 0;
  bool attemptToReconnectSessions = false;  // ask the broker to resume an existing session
  bool ssl = false;           // switch the session to TLS after the handshake
  std::optional<std::string> audioCodec;  // "AACP" or "OPUS"; absent: "AACP"
  std::optional<std::string> videoCodec;  // "AVC1" or "THER"; absent: "AVC1"
  // After a displayed frame, a server silent this long is taken for dead (seconds).
  double serverSilenceSeconds = 10.0;
};

// A connection's private record. The broker is kept for as long as the engine connection, which
// points to the broker's engine object (members go in reverse order: the connection first).
struct TesseraConnectionPrivateData {
  TesseraConnectionPrivateData(std::shared_ptr<TesseraBroker> broker, const Tessera::ConnectionDef& def);

  std::shared_ptr<TesseraBroker> broker;
  std::shared_ptr<TesseraConnectionDelegateProxy> delegateProxy;  // made by the factory
  Tessera::ConnectioniOS connection;
};

class TesseraConnection : public std::enable_shared_from_this<TesseraConnection> {
 public:
  // A new connection; null without a broker or a definition, or when the definition names a codec
  // that is not supported (logged).
  static std::shared_ptr<TesseraConnection> connectionThroughBroker(const std::shared_ptr<TesseraBroker>& broker,
                                                                    const TesseraConnectionDef* def);

  // When connected, disconnects first: the delegate hears `tesseraConnectionDidDisconnect` from inside
  // the destructor, with a connection it cannot keep. Then releases the proxy, removes the engine
  // connection's own listener and destroys the engine connection, whose session client sends "stop"
  // when it is connected; the broker is released last.
  ~TesseraConnection();
  TesseraConnection(const TesseraConnection&) = delete;
  TesseraConnection& operator=(const TesseraConnection&) = delete;

  // Disconnects first, then asks the broker for a session; false when the device is not registered.
  bool connect();
  void disconnect();

  bool connecting() const;  // a session request is outstanding
  bool connected() const;
  // Until the first frame is displayed, true; afterwards, whether the server spoke within the
  // definition's silence bound (10 s unless set).
  bool alive() const;
  int hostDisplayWidth() const;
  int hostDisplayHeight() const;
  // The clock value at which the last audio packet arrived; 0 before the first one.
  uint64_t lastAudioPacketTimestampInMicroseconds() const;
  // The same arrival on the engine's monotonic clock (steadyMicroseconds); 0 before the first one.
  uint64_t lastAudioPacketSteadyMicroseconds() const;
  // The address that ends the account's session (it carries the password: never log it).
  std::string stopURL() const;

  // The region of the next connection made successfully; "" leaves it to the broker ("auto").
  static void setRegion(const std::string& region);

  Tessera::ConnectioniOS& cppConnection() const { return TESSERA_NON_NULL(_private.get())->connection; }
  const std::shared_ptr<TesseraConnectionDelegateProxy>& delegateProxy() const {
    return TESSERA_NON_NULL(_private.get())->delegateProxy;
  }
  TesseraConnectionPrivateData* d() const { return _private.get(); }

 private:
  TesseraConnection() = default;
  bool initThroughBroker(const std::shared_ptr<TesseraBroker>& broker, const TesseraConnectionDef& def);

  std::unique_ptr<TesseraConnectionPrivateData> _private;
};
