/*
 * Checks two readers of the environment against tables of cases: whether a Linux routing table
 * text has a usable default route, and which locale identifier follows from LC_ALL and LANG.
 * Reachability can also be given a fixed answer by tests and then handed back to the machine's own
 * table.
 */
#include <gtest/gtest.h>

#include "device/net/Reachability.h"
#include "device/ui/Locale.h"

namespace farview::device {
namespace {

// The column header of the routing table text; each case's rows follow it, tab-separated, with hex
// destinations and flags.
const char* kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(Reachability, DefaultRouteFromTheRoutingTable) {
  struct Case {
    const char* name;
    std::string table;
    std::optional<ReachabilityFlags> want;
  };
  // Only the first of the three flags is set for a default route that is up; every flag is clear
  // when the table is read but has none.
  const ReachabilityFlags reachable{true, false, false};
  const ReachabilityFlags unreachable{};
  for (const Case& c : {
           Case{"default route up", std::string(kHeader) +
                                        "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
                reachable},
           Case{"only a local network", std::string(kHeader) +
                                            "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
                unreachable},
           Case{"default route down", std::string(kHeader) +
                                          "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
                unreachable},
           Case{"no routes", kHeader, unreachable},
           Case{"damaged lines", std::string(kHeader) + "eth0\t00000000\n\t\t\neth0\t00000000\t0\tzz\t0\t0\t0\t00000000\n",
                unreachable},
           Case{"not a table", "garbage\n", std::nullopt},
           Case{"empty", "", std::nullopt},
       }) {
    // A table whose rows are damaged still yields all-clear flags, while text with no header, or
    // empty text, yields no answer at all. A default route is a row with destination 00000000, and
    // its flags 0003 count as up where 0002 do not.
    EXPECT_EQ(c.want, Reachability::fromRouteTable(c.table)) << c.name;
  }
}

TEST(Reachability, TestsSetTheAnswer) {
  // An answer set here is returned as is, and even no answer can be pinned, until clearAnswer
  // hands reading back to the machine.
  Reachability::setAnswer(ReachabilityFlags{true, true, false});
  EXPECT_EQ((ReachabilityFlags{true, true, false}), Reachability::defaultRoute());
  Reachability::setAnswer(std::nullopt);  // cannot read
  EXPECT_EQ(std::nullopt, Reachability::defaultRoute());
  Reachability::clearAnswer();
  // The machine's own table: readable here (Linux), whatever its routes.
  EXPECT_TRUE(Reachability::defaultRoute().has_value());
}

TEST(Locale, IdentifierFromTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* want;
  };
  // LC_ALL wins unless unset or empty, and its "C" wins too. Encoding and modifier are cut, so
  // "de_DE.ISO-8859-15@euro" gives "de_DE". C, POSIX, C.UTF-8, unset or empty fall back to
  // "en_US", and a bare "ja" is kept.
  for (const Case& c : {Case{"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"}, Case{nullptr, "fr_FR.UTF-8", "fr_FR"},
                        Case{"", "pt_BR", "pt_BR"}, Case{nullptr, "sr_RS@latin", "sr_RS"},
                        Case{nullptr, "de_DE.ISO-8859-15@euro", "de_DE"}, Case{"C", "fr_FR", "en_US"},
                        Case{"POSIX", nullptr, "en_US"}, Case{nullptr, "C.UTF-8", "en_US"},
                        Case{nullptr, nullptr, "en_US"}, Case{nullptr, "", "en_US"}, Case{"ja", nullptr, "ja"}}) {
    EXPECT_EQ(c.want, localeIdentifierFrom(c.lcAll, c.lang))
        << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lang ? c.lang : "(unset)");
  }
  // The real environment varies, so only a non-empty result is required, which the fallback
  // guarantees.
  EXPECT_FALSE(currentLocaleIdentifier().empty());
}

}  // namespace
}  // namespace farview::device
