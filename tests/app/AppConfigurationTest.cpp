/*
 * Tests how AppConfiguration::load builds a configuration from a lookup of named variables and
 * from an optional file of "name = value" lines. Defaults stay where neither gives a value, and a
 * variable wins over the file. A malformed value, an unknown setting, or a file with any group or
 * other permission bit makes load return no configuration. Its error names the variable, or the
 * file and line, without the value. Values that load accepts can still leave problemForStart a
 * line to report. Each test goes through loadFrom, so the process environment is never read, and
 * files sit in ScratchDir folders with modes set explicitly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/config/AppConfiguration.h"
#include "tests/support/ScratchDir.h"

namespace {

using Variables = std::map<std::string, std::string>;

// The lookup answers std::nullopt for a name missing from the map and the mapped string otherwise,
// so load sees exactly these variables. An empty string is still an answer, and
// EmptyVariablesKeepTheDefaults shows load treating it like an absent one.
AppConfiguration::Loaded loadFrom(const Variables& variables) {
  return AppConfiguration::load([&](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found != variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
  });
}

// Writes text to farview.conf in dir, replacing any earlier content, and sets its mode, so every
// call on the same ScratchDir names the same file. A failing chmod is recorded as a test failure,
// but the path is still returned.
std::string writeFile(const farview::test::ScratchDir& dir, const std::string& text, mode_t mode) {
  const std::string path = dir.file("farview.conf");
  {
    // The block closes the stream, so the text is flushed to disk before chmod runs and before any
    // load opens the file.
    std::ofstream out(path, std::ios::trunc);
    out << text;
  }
  // The stream creates the file with a mode shaped by the process umask, so chmod sets the exact
  // bits that the mode check in load is meant to see.
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

// A scratch folder with the user's two places of the default file: under $XDG_CONFIG_HOME and under
// ~/.config.
struct UserFolders {
  farview::test::ScratchDir dir;
  // Members are initialised in declaration order, so dir exists before these paths are built from
  // dir.path(). None of the folders is created here; writeConfigFile makes them when a file is
  // written.
  std::filesystem::path xdg = dir.path() / "xdg";
  std::filesystem::path home = dir.path() / "home";
  // These are the two places load looks when FARVIEW_CONFIG names no file:
  // <xdg>/farview/farview.conf when XDG_CONFIG_HOME is <xdg>, and
  // <home>/.config/farview/farview.conf when HOME is <home>.
  std::string xdgFile = (xdg / "farview" / "farview.conf").string();
  std::string homeFile = (home / ".config" / "farview" / "farview.conf").string();
};

// Writes a configuration file at `path`, its folders made, with that mode.
void writeConfigFile(const std::string& path, const std::string& text, mode_t mode) {
  // create_directories makes every missing level, such as farview and .config under home, and
  // throws on failure instead of returning a value the caller could ignore.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes it
  // before chmod runs.
  std::ofstream(path, std::ios::trunc) << text;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
}

// These values are shaped to pass the format checks: kKey is 20 letters and digits, kCrashId is 32
// lower-case hexadecimal characters, and kTrackingId is hex groups of 8-4-4-4-12 in mixed case.
// Tests search errors for kSecret to show that a loaded value is not repeated.
const char* const kSecret = "s3cr3t-Product-Secret";
const char* const kKey = "AbCdEfGhIj0123456789";
const char* const kCrashId = "0123456789abcdef0123456789abcdef";
const char* const kTrackingId = "12345678-9ABC-def0-1234-56789abcdef0";

TEST(AppConfiguration, DefaultsWhenNothingIsGiven) {
  // An empty map also gives no HOME and no XDG_CONFIG_HOME, so no user file can be found and every
  // value below is a built-in default.
  const auto loaded = loadFrom({});
  ASSERT_TRUE(loaded.configuration) << loaded.error;
  const AppConfiguration& c = *loaded.configuration;
  EXPECT_EQ(c.productKey, "iphone");
  EXPECT_EQ(c.placeholderCredential, "dummy");
  EXPECT_EQ(c.productSecret, "");
  EXPECT_EQ(c.serviceBaseAddress, "");
  EXPECT_EQ(c.crashReportIdentifier, "");
  EXPECT_EQ(c.crashReportAddress, "");
  EXPECT_EQ(c.installTrackingIdentifier, "");
  EXPECT_EQ(c.installTrackingKey, "");
  // The timeouts are read through methods rather than fields; the defaults are 60 and 30 seconds.
  EXPECT_EQ(c.stopTimeoutSeconds(), 60.0);
  EXPECT_EQ(c.exchangeTimeoutSeconds(), 30.0);
  EXPECT_EQ(c.passwordStore, "auto");
  EXPECT_EQ(c.gles2Mode(), farview::device::Gles2Mode::Auto);
}

TEST(AppConfiguration, EveryValueFromTheEnvironment) {
  // FARVIEW_UNRELATED shares the prefix but names no setting. load ignores it instead of refusing,
  // unlike an unknown name in a file.
  const auto loaded = loadFrom({{"FARVIEW_PRODUCT_KEY", "android"},
                                {"FARVIEW_PRODUCT_SECRET", kSecret},
                                {"FARVIEW_SERVICE_ADDRESS", "https://service.example:8443/"},
                                {"FARVIEW_CRASH_REPORT_ID", kCrashId},
                                {"FARVIEW_CRASH_REPORT_ADDRESS", "https://crash.example/api/reports"},
                                {"FARVIEW_TRACKING_ID", kTrackingId},
                                {"FARVIEW_TRACKING_KEY", kKey},
                                {"FARVIEW_PLACEHOLDER_CREDENTIAL", "nobody"},
                                {"FARVIEW_AD_ADDRESS", "https://ads.example/ad_banner"},
                                {"FARVIEW_AD_TEST_DEVICES", "a, b"},
                                {"FARVIEW_CA_FILE", "/etc/farview/service-ca.pem"},
                                {"FARVIEW_STOP_TIMEOUT", "2.5"},
                                {"FARVIEW_EXCHANGE_TIMEOUT", "1.5"},
                                {"FARVIEW_RATING_REVIEW_PAGE", "https://store.example/review?id=APP_ID"},
                                {"FARVIEW_RATING_STORE_ID", "123456789"},
                                {"FARVIEW_RATING_PROBE_ADDRESS", "https://probe.example/"},
                                {"FARVIEW_PASSWORD_STORE", "keyring"},
                                {"FARVIEW_PHOTOS_FOLDER", "/home/someone/Photos"},
                                {"FARVIEW_URL_OPENER", "/usr/local/bin/open-address"},
                                {"FARVIEW_DEVICE", "pad"},
                                {"FARVIEW_GLES2", "off"},
                                {"FARVIEW_UNRELATED", "ignored"}});
  ASSERT_TRUE(loaded.configuration) << loaded.error;
  const AppConfiguration& c = *loaded.configuration;
  EXPECT_EQ(c.productKey, "android");
  EXPECT_EQ(c.productSecret, kSecret);
  EXPECT_EQ(c.serviceBaseAddress, "https://service.example:8443");
  EXPECT_EQ(c.crashReportIdentifier, kCrashId);
  EXPECT_EQ(c.crashReportAddress, "https://crash.example/api/reports");
  EXPECT_EQ(c.installTrackingIdentifier, kTrackingId);
  EXPECT_EQ(c.installTrackingKey, kKey);
  EXPECT_EQ(c.placeholderCredential, "nobody");
  EXPECT_EQ(c.adAddress, "https://ads.example/ad_banner");
  // The ad test devices come back exactly as given, comma and space included, neither split nor
  // trimmed.
  EXPECT_EQ(c.adTestDevices, "a, b");
  EXPECT_EQ(c.caFile, "/etc/farview/service-ca.pem");
  EXPECT_EQ(c.stopTimeoutSeconds(), 2.5);
  EXPECT_EQ(c.exchangeTimeoutSeconds(), 1.5);
  EXPECT_EQ(c.ratingReviewPage, "https://store.example/review?id=APP_ID");
  EXPECT_EQ(c.ratingStoreIdentifier, "123456789");
  EXPECT_EQ(c.ratingProbeAddress, "https://probe.example/");
  EXPECT_EQ(c.passwordStore, "keyring");
  EXPECT_EQ(c.photosFolder, "/home/someone/Photos");
  EXPECT_EQ(c.urlOpener, "/usr/local/bin/open-address");
  EXPECT_EQ(c.device, "pad");
  EXPECT_EQ(c.gles2Mode(), farview::device::Gles2Mode::Off);
}

TEST(AppConfiguration, EmptyVariablesKeepTheDefaults) {
  // An empty FARVIEW_CONFIG names no file, so load neither fails on it nor looks for a file by
  // that name.
  const auto loaded =
      loadFrom({{"FARVIEW_PRODUCT_KEY", ""}, {"FARVIEW_PLACEHOLDER_CREDENTIAL", ""}, {"FARVIEW_CONFIG", ""}});
  ASSERT_TRUE(loaded.configuration) << loaded.error;
  EXPECT_EQ(loaded.configuration->productKey, "iphone");
  EXPECT_EQ(loaded.configuration->placeholderCredential, "dummy");
}

// A malformed value is refused; the error names the variable and never repeats the value.
TEST(AppConfiguration, MalformedValuesAreRefusedWithoutShowingThem) {
  struct Case {
    const char* variable;
    std::string value;
  };
  // The cases show these rules. Addresses must be https, and the service one must have a scheme
  // and no path, query or user part. Identifiers and keys have exact lengths and alphabets, the
  // crash identifier lower-case only. A secret or credential with a control character is refused.
  // The CA file, photos folder and opener must be absolute paths. Timeouts must be plain decimals
  // within a range that excludes 0.05 and 601. The store id is digits of bounded length. Password
  // store, device and GLES2 words are matched case-sensitively against fixed sets.
  const Case cases[] = {
      {"FARVIEW_SERVICE_ADDRESS", "http://plain.example"},
      {"FARVIEW_SERVICE_ADDRESS", "https://service.example/path"},
      {"FARVIEW_SERVICE_ADDRESS", "https://service.example?q=1"},
      {"FARVIEW_SERVICE_ADDRESS", "https://user:pw@service.example"},
      {"FARVIEW_SERVICE_ADDRESS", "service.example"},
      {"FARVIEW_CRASH_REPORT_ADDRESS", "ftp://crash.example/x"},
      {"FARVIEW_AD_ADDRESS", "http://ads.example/ad_banner"},
      {"FARVIEW_CRASH_REPORT_ID", "0123456789ABCDEF0123456789ABCDEF"},
      {"FARVIEW_CRASH_REPORT_ID", "0123456789abcdef"},
      {"FARVIEW_TRACKING_ID", "123456789-ABC-def0-1234-56789abcdef0"},
      {"FARVIEW_TRACKING_ID", "12345678-9ABC-def0-1234-56789abcdefg"},
      {"FARVIEW_TRACKING_KEY", "AbCdEfGhIj012345678"},
      {"FARVIEW_TRACKING_KEY", "AbCdEfGhIj012345678_"},
      {"FARVIEW_PRODUCT_SECRET", std::string(kSecret) + "\n"},
      {"FARVIEW_PLACEHOLDER_CREDENTIAL", "dum\tmy"},
      {"FARVIEW_CA_FILE", "relative/ca.pem"},
      {"FARVIEW_STOP_TIMEOUT", "0.05"},
      {"FARVIEW_STOP_TIMEOUT", "601"},
      {"FARVIEW_STOP_TIMEOUT", "-5"},
      {"FARVIEW_STOP_TIMEOUT", "1e3"},
      {"FARVIEW_STOP_TIMEOUT", "5s"},
      {"FARVIEW_STOP_TIMEOUT", "nan"},
      {"FARVIEW_EXCHANGE_TIMEOUT", "-2"},
      {"FARVIEW_EXCHANGE_TIMEOUT", "30s"},
      {"FARVIEW_RATING_REVIEW_PAGE", "http://store.example/review"},
      {"FARVIEW_RATING_STORE_ID", "12a"},
      {"FARVIEW_RATING_STORE_ID", "1234567890123456"},
      {"FARVIEW_RATING_PROBE_ADDRESS", "probe.example"},
      {"FARVIEW_PASSWORD_STORE", "Keyring"},
      {"FARVIEW_PASSWORD_STORE", "gnome"},
      {"FARVIEW_PHOTOS_FOLDER", "Pictures"},
      {"FARVIEW_URL_OPENER", "xdg-open"},
      {"FARVIEW_DEVICE", "tablet"},
      {"FARVIEW_DEVICE", "Phone"},
      {"FARVIEW_GLES2", "yes"},
      {"FARVIEW_GLES2", "On"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " case");
    // Each variable is loaded alone, so the refusal can only come from that one value. The error
    // must then contain the variable's name and no copy of the value.
    const auto loaded = loadFrom({{c.variable, c.value}});
    EXPECT_FALSE(loaded.configuration);
    EXPECT_NE(loaded.error.find(c.variable), std::string::npos) << loaded.error;
    EXPECT_EQ(loaded.error.find(c.value), std::string::npos) << loaded.error;
  }
}

TEST(AppConfiguration, PrivateFileIsReadAndTheEnvironmentWins) {
  farview::test::ScratchDir dir;
  // The file exercises the parser's tolerance. A '#' comment, a blank line, spaces around name,
  // '=' and value, a CRLF ending and a last line without a newline are all accepted, and the value
  // comes back trimmed.
  const std::string path = writeFile(dir,
                                     "# the service's values\n"
                                     "\n"
                                     "  product_secret =  " +
                                         std::string(kSecret) +
                                         "  \r\n"
                                         "service_address=https://service.example\n"
                                         "tracking_key = " +
                                         kKey +
                                         "\n"
                                         "product_key = from-file",
                                     0600);
  // product_key is set both in the file and as a variable. The variable's value wins, while the
  // file still supplies the other settings.
  const auto loaded = loadFrom({{"FARVIEW_CONFIG", path}, {"FARVIEW_PRODUCT_KEY", "from-env"}});
  ASSERT_TRUE(loaded.configuration) << loaded.error;
  EXPECT_EQ(loaded.configuration->productSecret, kSecret);
  EXPECT_EQ(loaded.configuration->serviceBaseAddress, "https://service.example");
  EXPECT_EQ(loaded.configuration->installTrackingKey, kKey);
  EXPECT_EQ(loaded.configuration->productKey, "from-env");
}

// A file that others may read is refused whatever it holds, and nothing of it is used.
TEST(AppConfiguration, FileOpenToGroupOrOthersIsRefused) {
  // Each mode adds one group or other bit, write and execute included, to owner read and write.
  // Any such bit refuses the file before its content is used, so the error cannot contain the
  // secret it holds.
  for (const mode_t mode : {0640, 0604, 0644, 0660, 0602, 0610}) {
    SCOPED_TRACE(mode);
    farview::test::ScratchDir dir;
    const std::string path = writeFile(dir, std::string("product_secret = ") + kSecret + "\n", mode);
    const auto loaded = loadFrom({{"FARVIEW_CONFIG", path}});
    EXPECT_FALSE(loaded.configuration);
    EXPECT_NE(loaded.error.find(path), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find("must be 0600"), std::string::npos) << loaded.error;
    EXPECT_EQ(loaded.error.find(kSecret), std::string::npos) << loaded.error;
  }
  farview::test::ScratchDir dir;
  // Owner read only is accepted as well: the check refuses group and other bits and does not need
  // the owner's write bit.
  const auto loaded = loadFrom({{"FARVIEW_CONFIG", writeFile(dir, "product_key = x\n", 0400)}});
  EXPECT_TRUE(loaded.configuration) << loaded.error;
}

TEST(AppConfiguration, BadFilesGiveAClearError) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"product_key = a\ns3cr3t-Product-Secret\n", "line 2 is not \"name = value\""},
      {"# x\ns3cr3t-Product-Secret = 1\n", "line 2 names an unknown setting"},
      {"tracking_key = s3cr3t-Product-Secret\n", "line 1 (tracking_key) is not 20 letters and digits"},
      {"crash_report_id = s3cr3t-Product-Secret\n", "line 1 (crash_report_id) is not 32 lower-case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    farview::test::ScratchDir dir;
    const auto loaded = loadFrom({{"FARVIEW_CONFIG", writeFile(dir, c.text, 0600)}});
    EXPECT_FALSE(loaded.configuration);
    EXPECT_NE(loaded.error.find(c.expected), std::string::npos) << loaded.error;
    EXPECT_EQ(loaded.error.find(kSecret), std::string::npos) << loaded.error;
  }
  farview::test::ScratchDir dir;
  // A named file that is missing, or is a directory, is an error naming the path. A missing user
  // file, by contrast, is skipped without error in TheUsersOwnFileIsReadWhenNoFileIsNamed.
  for (const std::string& path : {dir.file("missing.conf"), dir.path().string()}) {
    const auto loaded = loadFrom({{"FARVIEW_CONFIG", path}});
    EXPECT_FALSE(loaded.configuration);
    EXPECT_NE(loaded.error.find(path), std::string::npos) << loaded.error;
  }
}

// A URL opener that cannot serve keeps the program from starting: one line that names where it was
// given and what is wrong with it, never the path.
TEST(AppConfiguration, AnOpenerThatCannotRunIsAProblemForStart) {
  farview::test::ScratchDir dir;
  const std::string folder = dir.file("a-folder");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // A shell script left at mode 0600 by writeFile: a regular file with no execute permission.
  const std::string plain = writeFile(dir, "#!/bin/sh\nexit 0\n", 0600);
  const std::string program = dir.file("opener");
  std::ofstream(program) << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  const std::string config = dir.file("from-file.conf");
  std::ofstream(config) << "url_opener = " << folder << "\n";
  ASSERT_EQ(::chmod(config.c_str(), 0600), 0);
  struct Case {
    const char* name;
    Variables variables;
    std::string problem;  // empty: none
  };
  // base gives the secret and the address, the two values problemForStart otherwise reports as
  // missing. It also gives no HOME, so no user file is read and the opener is the only possible
  // problem.
  const Variables base{{"FARVIEW_PRODUCT_SECRET", kSecret}, {"FARVIEW_SERVICE_ADDRESS", "https://service.example"}};
  const auto with = [&base](const std::string& name, const std::string& value) {
    Variables variables = base;
    variables[name] = value;
    return variables;
  };
  const std::string mend = " (it must name a program that opens an address)";
  const Case cases[] = {
      {"a missing file", with("FARVIEW_URL_OPENER", dir.file("missing")),
       "configuration: the opener that FARVIEW_URL_OPENER names does not exist" + mend},
      {"a directory", with("FARVIEW_URL_OPENER", folder),
       "configuration: the opener that FARVIEW_URL_OPENER names is a directory" + mend},
      {"a file that is not executable", with("FARVIEW_URL_OPENER", plain),
       "configuration: the opener that FARVIEW_URL_OPENER names is not executable" + mend},
      {"a directory, from the file", with("FARVIEW_CONFIG", config),
       "configuration: the opener that " + config + " line 1 (url_opener) names is a directory" + mend},
      {"a program", with("FARVIEW_URL_OPENER", program), ""},
      {"none", base, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = loadFrom(c.variables);
    // A bad opener does not stop load; only problemForStart reports it, and it returns an empty
    // string when nothing blocks the start.
    ASSERT_TRUE(loaded.configuration) << loaded.error;
    EXPECT_EQ(c.problem, loaded.problemForStart());
  }
}


// Without FARVIEW_CONFIG the user's own file is read when it exists: $XDG_CONFIG_HOME/farview/farview.conf,
// else ~/.config/farview/farview.conf; the same rules hold for it, and a variable still wins.
TEST(AppConfiguration, TheUsersOwnFileIsReadWhenNoFileIsNamed) {
  const UserFolders user;
  // Both user files set service_address, so the loaded address tells them apart; only the XDG one
  // also sets product_key. The named file sits in dir's root, outside both user paths.
  writeConfigFile(user.xdgFile, "service_address = https://xdg.example\nproduct_key = xdg-key\n", 0600);
  writeConfigFile(user.homeFile, "service_address = https://home.example\n", 0600);
  const std::string named = writeFile(user.dir, "service_address = https://named.example\n", 0600);
  struct Case {
    const char* name;
    Variables variables;
    std::string address;  // empty: no file was read
  };
  // The cases set this order: a non-empty FARVIEW_CONFIG first, then XDG_CONFIG_HOME when it is an
  // absolute path, then ~/.config under HOME. A user file that does not exist is no error and
  // leaves the default address, as does having neither HOME nor XDG_CONFIG_HOME.
  const std::vector<Case> cases{
      {"XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", user.xdg.string()}, {"HOME", user.home.string()}},
       "https://xdg.example"},
      {"no XDG_CONFIG_HOME: ~/.config", {{"HOME", user.home.string()}}, "https://home.example"},
      {"an empty or relative XDG_CONFIG_HOME counts as none",
       {{"XDG_CONFIG_HOME", "xdg"}, {"HOME", user.home.string()}}, "https://home.example"},
      {"FARVIEW_CONFIG wins",
       {{"FARVIEW_CONFIG", named}, {"XDG_CONFIG_HOME", user.xdg.string()}},
       "https://named.example"},
      {"an empty FARVIEW_CONFIG names none",
       {{"FARVIEW_CONFIG", ""}, {"XDG_CONFIG_HOME", user.xdg.string()}}, "https://xdg.example"},
      {"no file there", {{"XDG_CONFIG_HOME", (user.dir.path() / "nothing").string()}}, ""},
      {"no home at all", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = loadFrom(c.variables);
    ASSERT_TRUE(loaded.configuration) << loaded.error;
    // An empty expected address is the default, so those cases pass only if no file supplied
    // service_address.
    EXPECT_EQ(loaded.configuration->serviceBaseAddress, c.address);
  }
  // A variable wins over the user's file.
  const auto loaded = loadFrom({{"XDG_CONFIG_HOME", user.xdg.string()}, {"FARVIEW_PRODUCT_KEY", "from-env"}});
  ASSERT_TRUE(loaded.configuration) << loaded.error;
  EXPECT_EQ(loaded.configuration->productKey, "from-env");
  // For a setting taken from a file, givenBy records the file's path with line number and setting
  // name; the same form appears in errors and start problems.
  EXPECT_EQ(loaded.givenBy.at("service_address"), user.xdgFile + " line 1 (service_address)");

  // The same rules: a file that others may read, or a link to nowhere, is an error naming it.
  ASSERT_EQ(::chmod(user.xdgFile.c_str(), 0644), 0);
  // With the file now at 0644, the user's file fails load just as a named one does, and the error
  // names it together with its mode.
  const auto open = loadFrom({{"XDG_CONFIG_HOME", user.xdg.string()}});
  EXPECT_FALSE(open.configuration);
  EXPECT_NE(open.error.find(user.xdgFile + " has mode 0644"), std::string::npos) << open.error;
  std::filesystem::remove(user.xdgFile);
  // The user file is now a symbolic link to a missing target. load treats it as present but
  // unopenable, which is an error, rather than as a missing file that would be skipped.
  std::filesystem::create_symlink(user.dir.path() / "gone.conf", user.xdgFile);
  const auto dangling = loadFrom({{"XDG_CONFIG_HOME", user.xdg.string()}});
  EXPECT_FALSE(dangling.configuration);
  EXPECT_NE(dangling.error.find("cannot open " + user.xdgFile), std::string::npos) << dangling.error;
}

// A value the start needs that is not given names the file that was looked at, as it was resolved,
// so that a person started from the menu sees which file to write.
TEST(AppConfiguration, AValueNotGivenNamesTheFileThatWasLookedAt) {
  const UserFolders user;
  const std::string xdg = user.xdg.string();
  const std::string home = user.home.string();
  // The user's file gives only product_key, so the secret and the address stay missing, and
  // problemForStart must say where they could have been written.
  writeConfigFile(user.xdgFile, "product_key = xdg-key\n", 0600);
  const std::string named = writeFile(user.dir, "product_key = named-key\n", 0600);
  struct Case {
    const char* name;
    Variables variables;
    std::string where;
  };
  // The location text follows how the file was resolved. A found user file is named by path. HOME
  // without XDG_CONFIG_HOME names ~/.config's file and says it does not exist. A named file is
  // given by path and variable. With no home at all, only FARVIEW_CONFIG is offered.
  const Case cases[] = {
      {"the user's file", {{"XDG_CONFIG_HOME", xdg}, {"HOME", home}}, "in the configuration file " + user.xdgFile + ")"},
      {"no file under HOME", {{"HOME", home}},
       "in the configuration file " + user.homeFile + ", which does not exist, or in the one FARVIEW_CONFIG names)"},
      {"a named file", {{"FARVIEW_CONFIG", named}, {"XDG_CONFIG_HOME", xdg}},
       "in " + named + ", the configuration file that FARVIEW_CONFIG names)"},
      {"no home at all", {},
       "in the configuration file that FARVIEW_CONFIG names: there is no home folder for the user's own)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = loadFrom(c.variables);
    ASSERT_TRUE(loaded.configuration) << loaded.error;
    EXPECT_EQ(loaded.problemForStart(),
              "configuration: the product secret is not given (FARVIEW_PRODUCT_SECRET, or product_secret " + c.where);
    // With the secret supplied, problemForStart moves on to the service address: the secret is
    // checked first, and one problem is reported at a time.
    Variables withSecret = c.variables;
    withSecret["FARVIEW_PRODUCT_SECRET"] = kSecret;
    EXPECT_EQ(loadFrom(withSecret).problemForStart(),
              "configuration: the service address is not given (FARVIEW_SERVICE_ADDRESS, or service_address " +
                  c.where);
  }
}

}  // namespace
