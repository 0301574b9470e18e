/*
 * Checks a prefix that the programs were installed into. expectInstalledFiles looks for each
 * expected file, checks that each program's --help options appear in its gzipped manual page, and
 * checks the desktop entry. expectPlaysATourFromOutside rewrites the installed Info.plist's
 * version, writes a user configuration file and clears the FARVIEW_ variables. It then runs the
 * installed farview and farview-session through outOfTheTreesReach. That method puts an unshare
 * and a shell script in front of any argv, so the source and build trees are hidden while the
 * fixture's state folder stays in place. expectPlaysATourFromOutside leaves the prefix changed:
 * the plist's version is rewritten and loupe_fragment.glsl is removed.
 */
#include "tests/app-e2e/InstalledTree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Media.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/VirtualDisplay.h"

namespace farview::test {
namespace {

// The version the installed Info.plist is given: the broker hears it at registration only when the
// program read that bundle.
constexpr const char* kInstalledVersion = "1.0.77";

}  // namespace

void InstalledTreeFixture::expectInstalledFiles(const std::filesystem::path& prefix) {
  // Each path is relative to the prefix and fails on its own with the path as its message, so
  // every absent file is reported, not only the first.
  for (const char* file : {"bin/farview", "bin/farview-session", "share/farview/Info.plist",
                           "share/farview/Settings.plist", "share/farview/vertex.glsl",
                           "share/farview/square_loupe.png", "share/farview/farview-256.png",
                           "share/applications/farview.desktop",
                           "share/icons/hicolor/scalable/apps/farview.svg",
                           "share/icons/hicolor/256x256/apps/farview.png", "share/man/man1/farview.1.gz",
                           "share/man/man1/farview-session.1.gz", "share/doc/farview/copyright",
                           "share/doc/farview/changelog.gz"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
  }
  // Each program's manual page names every option its --help names.
  for (const std::string program : {"farview", "farview-session"}) {
    // The installed binary is run, not FARVIEW_PROGRAM, so the help text checked is the one from
    // the installed build.
    const ProgramRun help = runToEnd({(prefix / "bin" / program).string(), "--help"});
    EXPECT_EQ(help.exitStatus, 0) << help.errors;
    // The page is installed compressed, so the external gzip decompresses it to standard output
    // before it is searched.
    const ProgramRun page = runToEnd({"gzip", "-dc", (prefix / "share/man/man1" / (program + ".1.gz")).string()});
    EXPECT_EQ(page.exitStatus, 0) << page.errors;
    // Roff writes a hyphen that is a minus sign as "\-".
    const std::string text = std::regex_replace(page.output, std::regex(R"(\\-)"), "-");
    std::string title = program;
    // The .TH line must carry the name in upper case, followed by section "1": for example,
    // farview-session gives .TH FARVIEW-SESSION "1".
    std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_NE(text.find(".TH " + title + " \"1\""), std::string::npos) << text.substr(0, 400);
    // This matches a double-dash word at the start of the text or after whitespace. The default
    // ECMAScript ^ matches only at the start of the text, so an option that opens a later line is
    // caught through the newline before it, which \s includes. Group 1 is the option without its
    // leading space.
    static const std::regex kOption(R"((?:^|\s)(--[a-z0-9-]+))");
    int options = 0;
    // options counts the matches as the loop advances. Each matched option is looked for as a
    // plain substring anywhere in the page text.
    for (std::sregex_iterator it(help.output.begin(), help.output.end(), kOption), end; it != end; ++it, ++options) {
      EXPECT_NE(text.find((*it)[1]), std::string::npos) << program << "(1) does not name " << (*it)[1];
    }
    // A floor of five options stops a --help that printed little or nothing from letting the loop
    // above pass with no checks.
    EXPECT_GE(options, 5) << help.output;
  }
  // The tours and the bundle marker binary belong to the build tree only, so finding either under
  // the prefix means test material was installed.
  EXPECT_FALSE(std::filesystem::exists(prefix / "share/farview/tours"));
  EXPECT_FALSE(std::filesystem::exists(prefix / "bin" / "farview-bundle"));
  const std::filesystem::path entry = prefix / "share/applications/farview.desktop";
  // A missing validator fails the test instead of skipping the check, so the entry is never left
  // unchecked.
  if (onPath("desktop-file-validate")) {
    const ProgramRun valid = runToEnd({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.exitStatus, 0) << valid.output << valid.errors;
    // Exit status 0 is not enough on its own: any output at all from the validator fails the
    // check.
    EXPECT_EQ(valid.output + valid.errors, "");
  } else {
    ADD_FAILURE() << "desktop-file-validate is not installed (scripts/install-deps installs it)";
  }
  // The Exec line must be exactly this, between two newlines, so a path-qualified command or extra
  // arguments do not match.
  EXPECT_NE(readText(entry).find("\nExec=farview --window\n"), std::string::npos);
}

void InstalledTreeFixture::expectPlaysATourFromOutside(const std::filesystem::path& prefix,
                                                       const std::filesystem::path& outside) {
  // The installed bundle, told apart from the source tree's by its version.
  const std::filesystem::path info = prefix / "share/farview/Info.plist";
  // The search text expects the source plist's exact layout: a tab-indented 1.0 string on the line
  // after the key. The ASSERT stops the test if the layout differs, before replace is given npos.
  std::string plist = readText(info);
  const std::string version = "<key>CFBundleVersion</key>\n\t<string>1.0</string>";
  ASSERT_NE(plist.find(version), std::string::npos);
  plist.replace(plist.find(version), version.size(),
                "<key>CFBundleVersion</key>\n\t<string>" + std::string(kInstalledVersion) + "</string>");
  // The temporary stream truncates the file and is flushed and closed at the end of this
  // statement, before any program reads the file.
  std::ofstream(info, std::ios::binary | std::ios::trunc) << plist;

  // The configuration in the user's own file only: no variable gives it, FARVIEW_CONFIG names none.
  startService({});
  const std::filesystem::path config = outside / "config";
  std::filesystem::create_directories(config / "farview");
  const std::filesystem::path configFile = config / "farview" / "farview.conf";
  // The file points the program at the test service and its CA, and turns gles2 off to match the
  // canvas drawing that startService asks for through FARVIEW_GLES2.
  std::ofstream(configFile) << "# written as a person would\n"
                               "service_address = " << baseAddress() << "\n"
                               "product_key = " << kProductKey << "\n"
                               "product_secret = " << kProductSecret << "\n"
                               "ca_file = " << testCertificates().caCert << "\n"
                               "gles2 = off\n";
  // The file holds the product secret, so it is made owner-only, and the test stops if chmod
  // fails.
  ASSERT_EQ(::chmod(configFile.c_str(), 0600), 0);
  for (const char* name : {"FARVIEW_CONFIG", "FARVIEW_BUNDLE", "FARVIEW_SERVICE_ADDRESS", "FARVIEW_PRODUCT_KEY",
                           "FARVIEW_PRODUCT_SECRET", "FARVIEW_CA_FILE", "FARVIEW_GLES2"}) {
    // A std::nullopt value goes to setEnv, so none of these names is left set to the value
    // startService gave it.
    setEnv(name, std::nullopt);
  }
  // With this, XDG_CONFIG_HOME/farview/farview.conf is the configFile written above.
  setEnv("XDG_CONFIG_HOME", config.string());

  const std::filesystem::path work = outside / "work";
  std::filesystem::create_directories(work);
  // The tour waits for browsing, then waits up to 30 s for a picture, then saves a snapshot named
  // browsing into the --snapshots folder.
  const std::string tour = tourFile(std::string(kWaitBrowsing) + R"(,
    {"kind": "wait", "until": {"condition": "picture"}, "limit": 30},
    {"kind": "snapshot", "name": "browsing"})");
  // Started from the working folder, as a person's shell or the desktop would, with the source and build
  // trees out of reach.
  const std::filesystem::path keep = outside / "state";
  // keep must exist and be empty, because the script bind-mounts the state folder onto it before
  // covering the trees.
  std::filesystem::create_directories(keep);
  // env -C makes work the program's current folder, so the relative folder shots resolves to
  // work/shots, which is checked below.
  ChildProcess program(outOfTheTreesReach(
      keep, {"env", "-C", work.string(), (prefix / "bin/farview").string(), "--tour", tour, "--snapshots", "shots"}));
  ASSERT_TRUE(program.started());
  const ProgramRun run = finishProgram(program);
  expectPassed(run);
  EXPECT_TRUE(std::filesystem::is_regular_file(work / "shots" / "browsing.png"));
  // The broker heard the installed bundle's version.
  const std::vector<Json::Value> registrations = requests("/register");
  ASSERT_FALSE(registrations.empty()) << run.errors;
  // Only the first registration is checked. Its body must carry version= followed by
  // kInstalledVersion, a value found only in the rewritten installed plist.
  EXPECT_NE(registrations[0]["body"].asString().find(std::string("version=") + kInstalledVersion), std::string::npos)
      << registrations[0]["body"].asString();
  // The empty list still checks the product secret and the account password, which expectNoSecret
  // always adds.
  expectNoSecret(run, {});

  // The installed session runner finds the same bundle: its default resources are the prefix's. With them
  // whole its options are taken (the session then fails at the closed port: status 1); with a shader
  // gone from the prefix it names the prefix's folder.
  const std::vector<std::string> runnerArguments{"env", "FARVIEW_PRODUCT_KEY=k", "FARVIEW_PRODUCT_SECRET=s",
                                                 (prefix / "bin/farview-session").string(), "--service",
                                                 "https://localhost:9", "--exchange-limit", "5"};
  // Nothing is expected to listen on localhost port 9. A run whose resources were accepted
  // therefore ends with status 1 and no error that mentions --resources.
  const ProgramRun runner = runToEnd(outOfTheTreesReach(keep, runnerArguments));
  EXPECT_EQ(runner.exitStatus, 1) << runner.errors;
  EXPECT_EQ(runner.errors.find("--resources"), std::string::npos) << runner.errors;
  // Removing one shader leaves the default resources folder incomplete. The runner must then stop
  // with status 2 and name the prefix's share/farview folder, which shows that this folder is its
  // default.
  std::filesystem::remove(prefix / "share/farview/loupe_fragment.glsl");
  const ProgramRun withoutShader = runToEnd(outOfTheTreesReach(keep, runnerArguments));
  EXPECT_EQ(withoutShader.exitStatus, 2) << withoutShader.errors;
  EXPECT_TRUE(withoutShader.errors.starts_with("farview-session: --resources " + (prefix / "share/farview").string() +
                                               ": no loupe_fragment.glsl there (the view's shaders)"))
      << withoutShader.errors;
}

std::vector<std::string> InstalledTreeFixture::outOfTheTreesReach(const std::filesystem::path& keep,
                                                                 std::vector<std::string> argv) {
  // The script gets the source tree, build tree, state folder and keep as $1 to $4, with sh as $0.
  // The order matters: state, which lies inside the build tree, is first bound onto keep, then the
  // trees are covered by tmpfs, then state is recreated inside the empty mount and keep is bound
  // back onto it. The build tree is covered separately only when it is not under the source tree.
  std::vector<std::string> hidden{"unshare", "--mount", "--propagation", "private", "--", "sh", "-euc", R"(
    src=$1 build=$2 state=$3 keep=$4
    shift 4
    mount --bind "$state" "$keep"
    mount -t tmpfs farview-hidden "$src"
    case $build/ in "$src"/*) ;; *) mount -t tmpfs farview-hidden "$build" ;; esac
    mkdir -p "$state"
    mount --bind "$keep" "$state"
    if [ -e "$src/CMakeLists.txt" ] || [ -e "$build/farview-bundle" ]; then
      echo "the source or build tree is still in reach" >&2
      exit 97
    fi
    exec "$@")",
                                  "sh", FARVIEW_SOURCE_DIR, FARVIEW_BUILD_DIR, m_state.path().string(),
                                  keep.string()};
  // argv comes after the script's four arguments, and the script's exec "$@" starts it.
  hidden.insert(hidden.end(), argv.begin(), argv.end());
  return hidden;
}

}  // namespace farview::test
