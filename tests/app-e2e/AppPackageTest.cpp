// The Debian package of this build as `cpack -G DEB` makes it: its control fields (the version the
// bundle's Info.plist holds, the dependencies found from the programs' libraries, the desktop's helpers
// recommended), its contents under /usr with the programs stripped, the manual pages, the copyright and
// the changelog of this release, the program unpacked into a scratch root playing a tour from there
// with the root's bundle, and lintian's silence about the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app-e2e/InstalledTree.h"
#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/Media.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TextChecks.h"

namespace farview::test {
namespace {

using AppPackage = InstalledTreeFixture;

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n");
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\n") + 1 - first);
}

// The names of a relationship field's packages ("a (>= 1), b | c" gives a, b and c).
std::set<std::string> packagesNamed(const std::string& field) {
  std::set<std::string> names;
  static const std::regex kName(R"((?:^|[,|])\s*([a-z0-9][a-z0-9+.-]+))");
  for (std::sregex_iterator it(field.begin(), field.end(), kName), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// The sections that strip removes (the symbol table and debug information) that an ELF file still has.
std::vector<std::string> unstrippedSections(const std::filesystem::path& program) {
  const ProgramRun sections = runToEnd({"readelf", "--section-headers", "--wide", program.string()});
  EXPECT_EQ(sections.exitStatus, 0) << sections.errors;
  std::vector<std::string> found;
  static const std::regex kSection(R"(\]\s+(\.symtab|\.debug_[a-z_]+)\s)");
  for (std::sregex_iterator it(sections.output.begin(), sections.output.end(), kSection), end; it != end; ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

TEST_F(AppPackage, TheDebianPackageCarriesTheBundlesVersionAndItsUnpackedProgramPlaysATour) {
  ScratchDir outside(ScratchDir::Place::SystemTemp);
  const ProgramRun made = runToEnd({FARVIEW_CPACK, "-G", "DEB", "--config", std::string(FARVIEW_BUILD_DIR) + "/CPackConfig.cmake",
                                    "-B", (outside.path() / "out").string()});
  ASSERT_EQ(made.exitStatus, 0) << made.output << made.errors;

  // One version: the bundle's.
  std::smatch match;
  const std::string info = readText(std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources/Info.plist");
  ASSERT_TRUE(std::regex_search(info, match, std::regex(R"(<key>CFBundleVersion</key>\s*<string>([^<]+)</string>)")));
  const std::string version = match[1];
  const ProgramRun architecture = runToEnd({"dpkg", "--print-architecture"});
  ASSERT_EQ(architecture.exitStatus, 0);
  const std::filesystem::path deb =
      outside.path() / "out" / ("farview_" + version + "_" + trimmed(architecture.output) + ".deb");
  ASSERT_TRUE(std::filesystem::is_regular_file(deb)) << made.output;

  const auto field = [&](const std::string& name) {
    const ProgramRun value = runToEnd({"dpkg-deb", "--field", deb.string(), name});
    EXPECT_EQ(value.exitStatus, 0) << value.errors;
    return trimmed(value.output);
  };
  EXPECT_EQ(field("Package"), "farview");
  EXPECT_EQ(field("Version"), version);
  EXPECT_EQ(field("Architecture"), trimmed(architecture.output));
  EXPECT_NE(field("Maintainer"), "");
  // The libraries the programs link, Debian 12's packages of them.
  const std::set<std::string> depends = packagesNamed(field("Depends"));
  for (const char* library : {"libc6", "libstdc++6", "libavcodec59", "libssl3", "libcurl4", "libplist3", "libsdl2-2.0-0",
                              "libsecret-1-0", "libyuv0", "libpangocairo-1.0-0", "libegl1"}) {
    EXPECT_TRUE(depends.contains(library)) << library << " in " << field("Depends");
  }
  const std::set<std::string> recommends = packagesNamed(field("Recommends"));
  for (const char* helper : {"xdg-utils", "gnome-keyring"}) {
    EXPECT_TRUE(recommends.contains(helper)) << helper << " in " << field("Recommends");
  }

  // Everything under /usr, owned by root; the programs executable by all.
  const ProgramRun contents = runToEnd({"dpkg-deb", "--contents", deb.string()});
  ASSERT_EQ(contents.exitStatus, 0) << contents.errors;
  std::istringstream lines(contents.output);
  int entries = 0;
  for (std::string line; std::getline(lines, line); ++entries) {
    std::istringstream words(line);
    std::string mode, owner, size, day, time, path;
    words >> mode >> owner >> size >> day >> time >> path;
    EXPECT_EQ(owner, "root/root") << line;
    EXPECT_TRUE(path.starts_with("./usr/")) << line;
    if (path.starts_with("./usr/bin/") && path != "./usr/bin/") {
      EXPECT_EQ(mode, "-rwxr-xr-x") << line;
    }
  }
  EXPECT_GT(entries, 20);

  // Unpacked into a scratch root, as dpkg would install it under /.
  const std::filesystem::path root = outside.path() / "root";
  const ProgramRun unpacked = runToEnd({"dpkg-deb", "--extract", deb.string(), root.string()});
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.errors;
  const std::filesystem::path usr = root / "usr";
  expectInstalledFiles(usr);
  // The changelog's top entry is this release, signed by the package's maintainer.
  const ProgramRun changelog = runToEnd({"gzip", "-dc", (usr / "share/doc/farview/changelog.gz").string()});
  ASSERT_EQ(changelog.exitStatus, 0) << changelog.errors;
  EXPECT_TRUE(changelog.output.starts_with("farview (" + version + ") ")) << changelog.output;
  static const std::regex kSignature(
      R"(\n -- ([^\n]*[^ \n])  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}\n)");
  ASSERT_TRUE(std::regex_search(changelog.output, match, kSignature)) << changelog.output;
  EXPECT_EQ(match[1], field("Maintainer"));
  // Stripped, unlike the build's own programs; the application's exported names stay for its crash reports.
  EXPECT_FALSE(unstrippedSections(FARVIEW_PROGRAM).empty());
  for (const char* program : {"bin/farview", "bin/farview-session"}) {
    EXPECT_EQ(unstrippedSections(usr / program), std::vector<std::string>()) << program;
  }
  const ProgramRun symbols = runToEnd({"readelf", "--dyn-syms", "--wide", (usr / "bin/farview").string()});
  EXPECT_NE(symbols.output.find(" _ZN7farview"), std::string::npos);

  const ProgramRun help = runToEnd({(usr / "bin/farview").string(), "--help"});
  EXPECT_EQ(help.exitStatus, 0) << help.errors;
  EXPECT_TRUE(help.output.starts_with("usage: farview ")) << help.output;
  const ProgramRun versionAnswer = runToEnd({(usr / "bin/farview").string(), "--version"});
  EXPECT_EQ(versionAnswer.output, "farview " + version + "\n") << versionAnswer.errors;
  expectPlaysATourFromOutside(usr, outside.path());

  // Debian's checker finds no error and nothing to warn of. The sanitizer build's package is a debug
  // build that depends on the sanitizers' runtimes: not one to check.
#if !defined(__SANITIZE_ADDRESS__)
  FARVIEW_SKIP_WITHOUT(firstMissingProgram({"lintian"}));
  const ProgramRun lintian = runToEnd({"lintian", "--fail-on", "error,warning", deb.string()});
  const std::vector<std::string> said = linesOf(lintian.output + lintian.errors);
  const bool complaint = std::any_of(said.begin(), said.end(), [](const std::string& line) {
    return line.starts_with("E: ") || line.starts_with("W: ");
  });
  EXPECT_FALSE(complaint) << lintian.output << lintian.errors;
  EXPECT_EQ(lintian.exitStatus, 0) << lintian.output << lintian.errors;
#endif
}

}  // namespace
}  // namespace farview::test
