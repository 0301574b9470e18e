#pragma once
// The name of the system's time zone (for example Europe/Berlin): the TZ variable when it names a
// zone, else /etc/timezone, else the zone file /etc/localtime points to, else "UTC".
// Threads: any.

#include <string>

namespace farview::device {

std::string systemTimeZoneName();

}  // namespace farview::device
