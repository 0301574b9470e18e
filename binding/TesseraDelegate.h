#pragma once
// The client API: what an application uses to drive the session engine (TesseraBroker,
// TesseraConnection, TesseraPageInfo, TesseraViewController, TesseraView) and the delegate interfaces
// through which it hears back. How the API is written, for every class of it:
// - API objects live in std::shared_ptrs and are made only by their factories (`brokerWithDef`,
//   `connectionThroughBroker`, `pageInfo`); a factory returns null where creation fails (a missing
//   definition or broker, a definition it refuses). There is no public default constructor. Steps that
//   need the object's own shared_ptr (its delegate proxy's owner) run in the factory.
// - Each API object keeps one field, `_private`: a std::unique_ptr to its private record, which holds
//   the engine object by value; the engine object points back through its raw `owner` pointer. The
//   destructor takes the object down step by step, in the order its comment gives.
// - A method is named after the first part of its selector (`tesseraConnectionDidFail`,
//   `tesseraMouseClickedAtX`). A text is a std::string, "" standing for none; the codec choices are
//   std::optional (absent: the default; "" is refused). Bytes are std::vector<uint8_t>. A dictionary
//   converted from JSON is a Json::Value of objects, arrays and strings only; a null value means none.
// - Delegate interfaces are abstract classes. An object holds its delegate weakly (a delegate gone
//   counts as none): the application owns its delegates, and a view controller may be its own
//   delegate's owner. Senders arrive by reference; `shared_from_this` keeps one, except the connection
//   that tells of its disconnection from its own destructor.
// - Every delegate call reaches the application on the main thread, which runs the platform's main
//   loop; "performing on the main thread" posts to that loop. An object let go inside one of its
//   delegate calls lives until the next turn of the main loop, and no API object's last reference is
//   dropped off the main thread.
//
// This file: the view controller's delegate, and the log line road a delegate may also take.
// Threads: every call on the main thread.

#include <cstdint>
#include <string>
#include <vector>

class TesseraViewController;

// The view controller's delegate: what the session attached to the view controller reports.
class TesseraDelegate {
 public:
  virtual ~TesseraDelegate() = default;

  // One server message: its first byte is the message kind, the fields follow; also the engine's
  // local audio alert.
  virtual void tesseraDidReceiveServerMessage(TesseraViewController& sender, const std::vector<uint8_t>& data) = 0;
  // The session client attached to the sender has stopped and cleaned up.
  virtual void tesseraDidStop(TesseraViewController& sender) = 0;
  // The host's top window (remote page index) of the displayed frame changed.
  virtual void tesseraTopPageDidChange(TesseraViewController& sender, int topPageIndex) = 0;
  // A click is about to be sent to the host, at these view coordinates (truncated toward zero).
  virtual void tesseraMouseClickedAtX(int x, int y) = 0;
};

// A TesseraDelegate that also implements this receives the session's log lines (at most 255 bytes,
// cut on a character boundary). One that does not drops them.
class TesseraLogDelegate {
 public:
  virtual ~TesseraLogDelegate() = default;
  virtual void broker_log(const std::string& line) = 0;
};
