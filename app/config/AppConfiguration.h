#pragma once
// The application's configuration: the values that differ per deployment and are never compiled in
// (the broker's product key and secret, the service's base address, the identifiers of the crash-report
// and install-tracking services, the placeholder credential). Read once at start from a private file
// (the one FARVIEW_CONFIG names, else the user's $XDG_CONFIG_HOME/farview/farview.conf, by default
// ~/.config/farview/farview.conf, when it exists; it must be a regular file of the user's, mode 0600 or
// stricter) and from the environment, whose variables win over the file's lines.
//
// The file has one "name = value" a line; blank lines and lines starting with "#" are skipped. Names:
//   product_key             FARVIEW_PRODUCT_KEY             default "iphone"
//   product_secret          FARVIEW_PRODUCT_SECRET          secret
//   service_address         FARVIEW_SERVICE_ADDRESS         https://host[:port]
//   crash_report_id         FARVIEW_CRASH_REPORT_ID         32 lower-case hexadecimal digits
//   crash_report_address    FARVIEW_CRASH_REPORT_ADDRESS    https address the crash reports go to
//   tracking_id             FARVIEW_TRACKING_ID             UUID form, 36 characters
//   tracking_key            FARVIEW_TRACKING_KEY            secret, 20 letters and digits
//   placeholder_credential  FARVIEW_PLACEHOLDER_CREDENTIAL  default "dummy"
//   ad_address              FARVIEW_AD_ADDRESS              https address banners are fetched from
//   ad_test_devices         FARVIEW_AD_TEST_DEVICES         identifiers separated by commas
//   ca_file                 FARVIEW_CA_FILE                 absolute path of a PEM file of the CAs trusted
//                                                           instead of the system's (a private service)
//   rating_review_page      FARVIEW_RATING_REVIEW_PAGE      https address of the store's review page,
//                                                           "APP_ID" standing for the store identifier
//   rating_store_id         FARVIEW_RATING_STORE_ID         the store identifier, 1 to 15 digits
//   rating_probe_address    FARVIEW_RATING_PROBE_ADDRESS    https address the rating prompt's network check
//                                                           fetches (none: the prompt never shows)
//   stop_timeout            FARVIEW_STOP_TIMEOUT            seconds, from 0.1 to 600, default 60: the bound
//                                                           on the stop address's whole fetch at
//                                                           termination (which waits at most twice that
//                                                           and one second)
//   exchange_timeout        FARVIEW_EXCHANGE_TIMEOUT        seconds, from 0.1 to 600, default 30: the bound
//                                                           on every other whole HTTPS exchange (the
//                                                           broker's, banners, crash report, rating)
//   password_store          FARVIEW_PASSWORD_STORE          auto (default), keyring or file: where the
//                                                           keychain keeps passwords and the device's UID
//                                                           (see PasswordStore)
//   photos_folder           FARVIEW_PHOTOS_FOLDER           absolute path of the photo library's folder
//                                                           (default: the user's pictures folder)
//   url_opener              FARVIEW_URL_OPENER              absolute path of the program that opens an
//                                                           address, an executable file (default:
//                                                           xdg-open while a window is shown; headless,
//                                                           none)
//   device                  FARVIEW_DEVICE                  the device played: "phone" (default), "tall"
//                                                           (the 4-inch phone) or "pad"
//   gles2                   FARVIEW_GLES2                   auto, on or off, default auto: whether the
//                                                           device draws with OpenGL ES 2 (auto: unless
//                                                           the OpenGL renderer is a software rasterizer)
// An empty value counts as not given. A malformed value, an unknown name or an unsafe file is an
// error; an error names the variable or the file's line, never a value, so it may be logged.
// A program checks the loaded values it cannot start without before it sends anything
// (`Loaded::problemForStart`): the product secret and the service address must be given, a CA file
// must be readable and hold a certificate, and a URL opener must be a program that can be started.
// Threads: `load` is a pure function of its inputs; `process` loads once (a function-local static)
// and is read-only afterwards, from any thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/gl/Gles2Choice.h"

class AppConfiguration {
 public:
  std::string productKey = "iphone";
  std::string productSecret;
  std::string serviceBaseAddress;  // scheme and host (and port), no path and no trailing "/"
  std::string crashReportIdentifier;
  std::string crashReportAddress;
  std::string installTrackingIdentifier;
  std::string installTrackingKey;
  std::string placeholderCredential = "dummy";
  std::string adAddress;
  std::string adTestDevices;  // as given; AdSettings splits it
  std::string caFile;         // empty: the system's CAs only
  std::string ratingReviewPage;
  std::string ratingStoreIdentifier;  // digits; empty: 0
  std::string ratingProbeAddress;
  std::string stopTimeout;    // as given; empty: the default of stopTimeoutSeconds()
  std::string exchangeTimeout;  // as given; empty: the default of exchangeTimeoutSeconds()
  std::string passwordStore = "auto";  // "auto", "keyring" or "file"
  std::string photosFolder;   // empty: the user's pictures folder
  std::string urlOpener;      // empty: the desktop's opener while a window is shown
  std::string device;         // as given; empty: the phone
  std::string gles2;          // as given; empty: auto

  // The bound on the stop address's whole fetch in seconds.
  static constexpr double kDefaultStopTimeoutSeconds = 60.0;
  double stopTimeoutSeconds() const;
  // The bound on every other whole HTTPS exchange in seconds.
  static constexpr double kDefaultExchangeTimeoutSeconds = 30.0;
  double exchangeTimeoutSeconds() const;
  // Whether the device draws with OpenGL ES 2: auto (the default), on or off.
  farview::device::Gles2Mode gles2Mode() const;

  // Every setting: its name in the file and its variable, in the order above.
  struct SettingName {
    const char* fileName;
    const char* variable;
  };
  static std::vector<SettingName> settingNames();

  struct Loaded;
  // The environment's value of a variable, none when it is unset.
  using Environment = std::function<std::optional<std::string>(const std::string& name)>;

  // Reads the configuration file (filePath), then the variables.
  static Loaded load(const Environment& environment);
  // The file read: the one FARVIEW_CONFIG names, else the user's default file when it exists; none
  // when neither.
  static std::optional<std::string> filePath(const Environment& environment);
  // The user's default file, $XDG_CONFIG_HOME/farview/farview.conf (XDG_CONFIG_HOME, when absolute;
  // else $HOME/.config), whether or not it exists; none without a home.
  static std::optional<std::string> defaultFilePath(const Environment& environment);
  // The process's configuration, loaded from its environment at the first call.
  static const Loaded& process();
};

struct AppConfiguration::Loaded {
  std::optional<AppConfiguration> configuration;  // none when `error` says why
  std::string error;
  // Where each value that was given came from, by its file name: its variable, or the file's line
  // ("<file> line <n> (<name>)").
  std::map<std::string, std::string> givenBy;
  // The configuration file that was looked at: the one FARVIEW_CONFIG names, else the user's default
  // file, whether or not it exists; none without either (no home).
  struct File {
    std::string path;
    bool named = false;   // FARVIEW_CONFIG names it
    bool exists = false;  // it was there to read
  };
  std::optional<File> file;

  // What keeps a program from starting with these values, as one line that names the variable or the
  // file's line (never a value): `error`, a product secret or service address not given, a CA file
  // that cannot be read or holds no certificate, a URL opener that does not exist or cannot be run.
  // Empty when nothing does.
  std::string problemForStart() const;
};
