#pragma once
// Whether the default route (the IPv4 any-address) can be reached, as the phone's reachability flags say
// it: reachable, connection required, transient connection. On Linux the answer is whether the kernel's
// routing table has a usable default route; "cannot read" (the table is unreadable) is an answer of its
// own. Tests set the answer for the whole process.
// Threads: any thread; m_mutex (file-local) guards the set answer.

#include <optional>
#include <string>

namespace farview::device {

struct ReachabilityFlags {
  bool reachable = false;
  bool connectionRequired = false;
  bool transientConnection = false;
  bool operator==(const ReachabilityFlags&) const = default;
};

class Reachability {
 public:
  // The default route's flags; none when they cannot be read. The answer set for tests, when there is
  // one; else the kernel's table.
  static std::optional<ReachabilityFlags> defaultRoute();
  // The flags a routing table in the kernel's text form (/proc/net/route) gives; none when `table` is not
  // one.
  static std::optional<ReachabilityFlags> fromRouteTable(const std::string& table);
  // Sets the answer `defaultRoute` gives (tests); `clearAnswer` goes back to the kernel's table.
  static void setAnswer(std::optional<ReachabilityFlags> flags);
  static void clearAnswer();
};

}  // namespace farview::device
