#include "device/ui/SystemTimeZone.h"

#include <cstdlib>
#include <filesystem>

#include "device/LocalFile.h"

namespace farview::device {
namespace {

// A zone name is a relative path of letters, digits and "/_-+"; anything else (a POSIX rule such as
// "EST5EDT,M3.2.0,M11.1.0", an absolute file name) is not one.
bool isZoneName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '_' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string systemTimeZoneName() {
  if (const char* tz = std::getenv("TZ")) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (isZoneName(name)) return name;
  }
  // One line of a zone's name.
  std::string name = readLocalFile("/etc/timezone", {4096, true, {}}).value_or("");
  name = name.substr(0, name.find('\n'));
  if (isZoneName(name)) return name;
  std::error_code error;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", error).string();
  const std::size_t at = target.find("zoneinfo/");
  if (!error && at != std::string::npos) {
    name = target.substr(at + 9);
    if (isZoneName(name)) return name;
  }
  return "UTC";
}

}  // namespace farview::device
