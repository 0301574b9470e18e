/*
 * Tells whether the machine has a usable default route, by parsing the text of /proc/net/route. A
 * process-wide answer stored by setAnswer takes precedence until clearAnswer removes it.
 * fromRouteTable does all the parsing and accepts any table text.
 */
#include "device/net/Reachability.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <vector>

#include "device/LocalFile.h"

namespace farview::device {

namespace {

constexpr const char* kRouteTable = "/proc/net/route";
constexpr unsigned long kRouteUp = 0x0001;  // RTF_UP

// While set is true, defaultRoute returns flags without reading the route table, even when flags
// is empty.
struct SetAnswer {
  std::mutex mutex;
  bool set = false;                            // guarded by mutex
  std::optional<ReachabilityFlags> flags;      // guarded by mutex
};

SetAnswer& theSetAnswer() {
  static SetAnswer answer;
  return answer;
}

}  // namespace

std::optional<ReachabilityFlags> Reachability::fromRouteTable(const std::string& table) {
  std::istringstream lines(table);
  std::string header;
  // No header line, or one without a Destination column: the text is not taken as a route table.
  if (!std::getline(lines, header) || header.find("Destination") == std::string::npos) return std::nullopt;
  // Columns by name: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  std::vector<std::string> names;
  {
    std::istringstream words(header);
    for (std::string word; words >> word;) names.push_back(word);
  }
  int destinationColumn = -1, flagsColumn = -1, maskColumn = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "Destination") destinationColumn = static_cast<int>(i);
    if (names[i] == "Flags") flagsColumn = static_cast<int>(i);
    if (names[i] == "Mask") maskColumn = static_cast<int>(i);
  }
  if (destinationColumn < 0 || flagsColumn < 0) return std::nullopt;
  ReachabilityFlags flags;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // A line too short to hold every wanted column is skipped rather than indexed.
    if (static_cast<int>(fields.size()) <= std::max({destinationColumn, flagsColumn, maskColumn})) continue;
    if (fields[destinationColumn] != "00000000") continue;
    if (maskColumn >= 0 && fields[maskColumn] != "00000000") continue;
    unsigned long routeFlags = 0;
    try {
      // The Flags field is hex: "0003" gives 3, which has RTF_UP set; a field that does not parse
      // skips the line.
      routeFlags = std::stoul(fields[flagsColumn], nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    if ((routeFlags & kRouteUp) != 0) flags.reachable = true;
  }
  // A readable table with no default route that is up gives flags with reachable at its default,
  // not none.
  return flags;
}

std::optional<ReachabilityFlags> Reachability::defaultRoute() {
  {
    SetAnswer& answer = theSetAnswer();
    std::lock_guard<std::mutex> lock(answer.mutex);
    // A stored answer, even none, wins over the table.
    if (answer.set) return answer.flags;
  }
  // A line a route: a routing table of thousands of routes stays far below the bound.
  const std::optional<std::string> text = readLocalFile(kRouteTable, {4 << 20, true, {}});
  if (!text) return std::nullopt;
  return fromRouteTable(*text);
}

void Reachability::setAnswer(std::optional<ReachabilityFlags> flags) {
  SetAnswer& answer = theSetAnswer();
  std::lock_guard<std::mutex> lock(answer.mutex);
  answer.set = true;
  answer.flags = flags;
}

void Reachability::clearAnswer() {
  SetAnswer& answer = theSetAnswer();
  std::lock_guard<std::mutex> lock(answer.mutex);
  answer.set = false;
  answer.flags.reset();
}

}  // namespace farview::device
