#pragma once
// The connection's delegate: the outcome of a session start and the end of the session.
// Threads: every call on the main thread.

#include <json/value.h>

class TesseraConnection;

class TesseraConnectionDelegate {
 public:
  virtual ~TesseraConnectionDelegate() = default;

  // The session server accepted the login and the handshake is done. config is the broker's "config"
  // converted to objects, arrays and strings: an empty object when the broker sent none, a null value
  // when it was no object.
  virtual void tesseraConnectionLoginDidSucceed(TesseraConnection& connection, const Json::Value& config) = 0;
  // error: 1 authentication refused, 2 HTTP status other than 200, 3 broker failure or session
  // connect, login, handshake or TLS failure, 4 the running session's socket failed, 0 anything else.
  // response: the broker's answer converted like config, or a null value.
  virtual void tesseraConnectionDidFail(TesseraConnection& connection, int error, const Json::Value& response) = 0;
  // The connection left the connected state. When this comes from the connection's destructor, the
  // connection cannot be kept (`weak_from_this` is expired) and is gone after the call.
  virtual void tesseraConnectionDidDisconnect(TesseraConnection& connection) = 0;
};
