/*
 * Builds the application's configuration from a private "name = value" file and then from
 * environment variables, with one table, kFields, tying each setting's file name and variable to
 * its member and to the check its value must pass. readFile splits the file into lines and assign
 * checks and stores each value, recording its source in givenBy. load reads the file first and the
 * variables second, so a variable overwrites the file's value, and it stops at the first error.
 * problemForStart then looks for the values a start cannot do without, and process loads once from
 * the real environment.
 */
#include "app/config/AppConfiguration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "device/LocalFile.h"
#include "device/net/CaFile.h"
#include "device/net/UrlParser.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/UrlOpener.h"

namespace {

using Check = bool (*)(const std::string&);

// One setting: its file name, its variable, the member it sets (a pointer to member), the check
// its value must pass and the shape that an error quotes.
struct Field {
  const char* fileName;
  const char* variable;
  std::string AppConfiguration::*member;
  Check check;        // null: any text without control characters
  const char* shape;  // what `check` wants, for the error
};

// Only lower-case letters pass, so "ABCD…" is refused as a crash identifier.
bool isHexLower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isCrashIdentifier(const std::string& value) {
  if (value.size() != 32) return false;
  for (char c : value) {
    if (!isHexLower(c)) return false;
  }
  return true;
}

// Dashes at 8, 13, 18 and 23 give groups of 8, 4, 4, 4 and 12; the other places take a hexadecimal
// digit of either case.
bool isUuid(const std::string& value) {
  if (value.size() != 36) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? value[i] != '-' : !std::isxdigit(static_cast<unsigned char>(value[i]))) return false;
  }
  return true;
}

bool isTrackingKey(const std::string& value) {
  if (value.size() != 20) return false;
  for (char c : value) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool isHttps(const farview::device::ParsedUrl& url) {
  std::string scheme = url.scheme;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return url.valid && scheme == "https" && !url.host.empty() && url.user.empty() && url.password.empty();
}

bool isBaseAddress(const std::string& value) {
  const farview::device::ParsedUrl url = farview::device::parseUrl(value);
  return isHttps(url) && (url.path.empty() || url.path == "/") && url.query.empty() &&
         value.find('?') == std::string::npos && value.find('#') == std::string::npos;
}

// A plain decimal number of seconds from 0.1 to 600, whatever the locale.
std::optional<double> secondsOf(const std::string& value) {
  double seconds = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
  // from_chars with the fixed format ignores the locale and takes no exponent. The whole text must
  // be consumed, so "30s", " 30" and "+30" are refused. The negated range test also refuses NaN,
  // and infinity is above 600.
  if (error != std::errc() || stop != end || !(seconds >= 0.1 && seconds <= 600)) return std::nullopt;
  return seconds;
}

bool isSeconds(const std::string& value) { return secondsOf(value).has_value(); }

bool isGles2Mode(const std::string& value) { return farview::device::parseGles2Mode(value).has_value(); }

bool isStoreIdentifier(const std::string& value) {
  // Empty text would pass here, but assign returns before any check when the value is empty, so a
  // stored identifier has 1 to 15 digits.
  return value.size() <= 15 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only the leading "/" is checked; problemForStart checks that the CA file and the opener can be
// used, and nothing checks the photos folder.
bool isAbsolutePath(const std::string& value) { return !value.empty() && value.front() == '/'; }

bool isHttpsAddress(const std::string& value) {
  // Unlike a base address, this one may carry a path and a query; only a fragment is refused.
  return isHttps(farview::device::parseUrl(value)) && value.find('#') == std::string::npos;
}

bool isPasswordStore(const std::string& value) { return value == "auto" || value == "keyring" || value == "file"; }

bool isDeviceName(const std::string& value) { return farview::device::DeviceProfile::named(value).has_value(); }

// The table's order is the order of settingNames and the order in which load applies the
// variables; the array's size must match the number of rows.
const std::array<Field, 21> kFields = {{
    {"product_key", "FARVIEW_PRODUCT_KEY", &AppConfiguration::productKey, nullptr, nullptr},
    {"product_secret", "FARVIEW_PRODUCT_SECRET", &AppConfiguration::productSecret, nullptr, nullptr},
    {"service_address", "FARVIEW_SERVICE_ADDRESS", &AppConfiguration::serviceBaseAddress, isBaseAddress,
     "an https address of a host without a path"},
    {"crash_report_id", "FARVIEW_CRASH_REPORT_ID", &AppConfiguration::crashReportIdentifier, isCrashIdentifier,
     "32 lower-case hexadecimal digits"},
    {"crash_report_address", "FARVIEW_CRASH_REPORT_ADDRESS", &AppConfiguration::crashReportAddress, isHttpsAddress,
     "an https address"},
    {"tracking_id", "FARVIEW_TRACKING_ID", &AppConfiguration::installTrackingIdentifier, isUuid,
     "a UUID of 36 characters"},
    {"tracking_key", "FARVIEW_TRACKING_KEY", &AppConfiguration::installTrackingKey, isTrackingKey,
     "20 letters and digits"},
    {"placeholder_credential", "FARVIEW_PLACEHOLDER_CREDENTIAL", &AppConfiguration::placeholderCredential, nullptr,
     nullptr},
    {"ad_address", "FARVIEW_AD_ADDRESS", &AppConfiguration::adAddress, isHttpsAddress, "an https address"},
    {"ad_test_devices", "FARVIEW_AD_TEST_DEVICES", &AppConfiguration::adTestDevices, nullptr, nullptr},
    {"ca_file", "FARVIEW_CA_FILE", &AppConfiguration::caFile, isAbsolutePath, "an absolute path"},
    {"rating_review_page", "FARVIEW_RATING_REVIEW_PAGE", &AppConfiguration::ratingReviewPage, isHttpsAddress,
     "an https address"},
    {"rating_store_id", "FARVIEW_RATING_STORE_ID", &AppConfiguration::ratingStoreIdentifier, isStoreIdentifier,
     "1 to 15 digits"},
    {"rating_probe_address", "FARVIEW_RATING_PROBE_ADDRESS", &AppConfiguration::ratingProbeAddress, isHttpsAddress,
     "an https address"},
    {"stop_timeout", "FARVIEW_STOP_TIMEOUT", &AppConfiguration::stopTimeout, isSeconds, "seconds from 0.1 to 600"},
    {"exchange_timeout", "FARVIEW_EXCHANGE_TIMEOUT", &AppConfiguration::exchangeTimeout, isSeconds,
     "seconds from 0.1 to 600"},
    {"password_store", "FARVIEW_PASSWORD_STORE", &AppConfiguration::passwordStore, isPasswordStore,
     "auto, keyring or file"},
    {"photos_folder", "FARVIEW_PHOTOS_FOLDER", &AppConfiguration::photosFolder, isAbsolutePath, "an absolute path"},
    {"url_opener", "FARVIEW_URL_OPENER", &AppConfiguration::urlOpener, isAbsolutePath, "an absolute path"},
    {"device", "FARVIEW_DEVICE", &AppConfiguration::device, isDeviceName, "phone, tall or pad"},
    {"gles2", "FARVIEW_GLES2", &AppConfiguration::gles2, isGles2Mode, "auto, on or off"},
}};

// The size limit handed to readLocalFile.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

bool hasControlCharacter(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab counts as a control character, and bytes from 0x80 pass, so UTF-8 text is accepted.
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  // Carriage returns are trimmed too, so a file with CRLF line endings reads like one with LF.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Sets the field from `value` (where: how an error names its source, kept in `givenBy`). Empty values
// change nothing.
std::string assign(AppConfiguration& configuration, const Field& field, std::string_view value,
                   const std::string& where, std::map<std::string, std::string>& givenBy) {
  // An empty value keeps what is there: "product_key =" leaves "iphone", and an empty variable
  // does not clear a value the file gave.
  if (value.empty()) return {};
  const std::string text(value);
  if (hasControlCharacter(text)) return "configuration: " + where + " holds a control character";
  if (field.check != nullptr && !field.check(text)) {
    return "configuration: " + where + " is not " + field.shape;
  }
  std::string& member = configuration.*field.member;
  member = text;
  if (field.member == &AppConfiguration::serviceBaseAddress && member.back() == '/') member.pop_back();
  // A later source overwrites the entry, so a variable replaces a file line as the recorded
  // source.
  givenBy[field.fileName] = where;
  return {};
}

std::string modeText(mode_t mode) {
  char text[8];
  // The permission and special bits as four octal digits, e.g. 0644.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Reads the private file; an error when it is not one.
std::string readPrivateFile(const std::string& path, std::string& content) {
  farview::device::LocalFileOptions options{kMaxFileBytes, true, [](const std::string& file, const struct stat& info) {
    // Any group or other bit refuses the file: 0640 & 077 = 040 is refused, while 0600 and 0400
    // pass. The owner must be the effective user. An empty string means the file is accepted.
    if ((info.st_mode & 077) != 0) {
      return file + " has mode " + modeText(info.st_mode) + ", which lets group or others at it; it must be 0600";
    }
    if (info.st_uid != ::geteuid()) return file + " belongs to another user";
    return std::string();
  }};
  farview::device::LocalFileProblem problem;
  std::optional<std::string> bytes = farview::device::readLocalFile(path, options, &problem);
  if (!bytes) return "configuration: " + problem.text;
  content = std::move(*bytes);
  return {};
}

std::string readFile(const std::string& path, AppConfiguration& configuration,
                     std::map<std::string, std::string>& givenBy) {
  std::string content;
  if (std::string error = readPrivateFile(path, content); !error.empty()) return error;
  std::size_t lineNumber = 0;
  std::string_view rest = content;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    // A last line without a newline has end == npos, so the rest is consumed at once; lineNumber
    // counts every line, blank and comment lines too, starting at 1.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    ++lineNumber;
    // "#" marks a comment only at the start of a trimmed line: "a = b # c" has the value "b # c".
    if (line.empty() || line.front() == '#') continue;
    const std::string where = path + " line " + std::to_string(lineNumber);
    // The first "=" splits the line, so "product_secret = a=b" gives the value "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return "configuration: " + where + " is not \"name = value\"";
    const std::string_view name = trimmed(line.substr(0, equals));
    const Field* field = nullptr;
    // Names are compared with their case. The same name on two lines is not an error: the later
    // line's value wins.
    for (const Field& candidate : kFields) {
      if (name == candidate.fileName) field = &candidate;
    }
    if (field == nullptr) return "configuration: " + where + " names an unknown setting";
    std::string error =
        assign(configuration, *field, trimmed(line.substr(equals + 1)), where + " (" + field->fileName + ")", givenBy);
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace

std::optional<std::string> AppConfiguration::filePath(const Environment& environment) {
  // A non-empty FARVIEW_CONFIG is taken even when its file is missing, and readFile then reports
  // the failure.
  if (const auto file = environment("FARVIEW_CONFIG"); file && !file->empty()) return *file;
  const std::optional<std::string> defaultFile = defaultFilePath(environment);
  // The user's own file is read when it is there (a broken link is there, and an error).
  std::error_code error;
  // symlink_status does not follow the link, so a dangling link counts as present and is read,
  // which gives an error. A lookup that fails counts as absent.
  if (!defaultFile || !std::filesystem::exists(std::filesystem::symlink_status(*defaultFile, error))) {
    return std::nullopt;
  }
  return defaultFile;
}

std::optional<std::string> AppConfiguration::defaultFilePath(const Environment& environment) {
  // The XDG base directories: a relative XDG_CONFIG_HOME is ignored.
  if (const auto home = environment("XDG_CONFIG_HOME"); home && !home->empty() && home->front() == '/') {
    return *home + "/farview/farview.conf";
  }
  if (const auto home = environment("HOME"); home && !home->empty() && home->front() == '/') {
    return *home + "/.config/farview/farview.conf";
  }
  return std::nullopt;
}

AppConfiguration::Loaded AppConfiguration::load(const Environment& environment) {
  Loaded loaded;
  AppConfiguration configuration;
  if (const std::optional<std::string> file = filePath(environment)) {
    const auto named = environment("FARVIEW_CONFIG");
    // "exists" is true because filePath only returns a file that is named or present.
    loaded.file = Loaded::File{*file, named && !named->empty(), true};
    loaded.error = readFile(*file, configuration, loaded.givenBy);
    if (!loaded.error.empty()) return loaded;
  } else if (const std::optional<std::string> defaultFile = defaultFilePath(environment)) {
    // The default file is recorded even though it is absent, so that problemForStart can tell the
    // person where to write it.
    loaded.file = Loaded::File{*defaultFile, false, false};
  }
  // The variables come after the file so they win; an unset variable is skipped, and an empty one
  // changes nothing through assign.
  for (const Field& field : kFields) {
    const auto value = environment(field.variable);
    if (!value) continue;
    loaded.error = assign(configuration, field, *value, field.variable, loaded.givenBy);
    if (!loaded.error.empty()) return loaded;
  }
  // The configuration is set only when nothing failed; every error return leaves it empty.
  loaded.configuration = std::move(configuration);
  return loaded;
}

std::string AppConfiguration::Loaded::problemForStart() const {
  // The problems are tested in order, and only the first is returned: the load error, the secret,
  // the service address, the CA file, then the opener.
  if (!configuration) return error;
  // The file's place as it was looked at, so that a person sees which file to write.
  const auto missing = [this](const char* what, const char* variable, const char* fileName) {
    std::string text = std::string("configuration: ") + what + " is not given (" + variable + ", or " + fileName;
    // Without a file, the only place left to put a file is the one FARVIEW_CONFIG names.
    if (!file) {
      text += " in the configuration file that FARVIEW_CONFIG names: there is no home folder for the user's own)";
    } else if (file->named) {
      text += " in " + file->path + ", the configuration file that FARVIEW_CONFIG names)";
    } else if (file->exists) {
      text += " in the configuration file " + file->path + ")";
    } else {
      text += " in the configuration file " + file->path +
              ", which does not exist, or in the one FARVIEW_CONFIG names)";
    }
    return text;
  };
  if (configuration->productSecret.empty()) {
    return missing("the product secret", "FARVIEW_PRODUCT_SECRET", "product_secret");
  }
  if (configuration->serviceBaseAddress.empty()) {
    return missing("the service address", "FARVIEW_SERVICE_ADDRESS", "service_address");
  }
  if (!configuration->caFile.empty()) {
    if (const std::optional<std::string> wrong = farview::device::caFileProblem(configuration->caFile)) {
      // The source recorded in givenBy is either a variable or a file line; when none was
      // recorded, the file name is used.
      const auto where = givenBy.find("ca_file");
      return "configuration: the CA file that " + (where != givenBy.end() ? where->second : std::string("ca_file")) +
             " names: " + *wrong;
    }
  }
  if (!configuration->urlOpener.empty()) {
    if (const std::optional<std::string> wrong = farview::device::openerProblem(configuration->urlOpener)) {
      const auto where = givenBy.find("url_opener");
      return "configuration: the opener that " +
             (where != givenBy.end() ? where->second : std::string("url_opener")) + " names " + *wrong +
             " (it must name a program that opens an address)";
    }
  }
  return {};
}

std::vector<AppConfiguration::SettingName> AppConfiguration::settingNames() {
  std::vector<SettingName> names;
  for (const Field& field : kFields) names.push_back({field.fileName, field.variable});
  return names;
}

double AppConfiguration::stopTimeoutSeconds() const {
  // A value stored by load always passes secondsOf, so the default applies only when the value is
  // empty, e.g. 60 for an unset stop timeout.
  return secondsOf(stopTimeout).value_or(kDefaultStopTimeoutSeconds);
}

double AppConfiguration::exchangeTimeoutSeconds() const {
  return secondsOf(exchangeTimeout).value_or(kDefaultExchangeTimeoutSeconds);
}

farview::device::Gles2Mode AppConfiguration::gles2Mode() const {
  return farview::device::parseGles2Mode(gles2).value_or(farview::device::Gles2Mode::Auto);
}

const AppConfiguration::Loaded& AppConfiguration::process() {
  // The function-local static is initialised once, safely across threads; the environment is read
  // at the first call, and later changes to it are not seen.
  static const Loaded loaded = load([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  });
  return loaded;
}
