// The browser application's program, `farview`: the main screen of the application in the device,
// headless by default, or in a desktop window (--window). A tour (--tour FILE) plays a person's steps
// on the screen, one JSON line a step on standard output and a summary line at the end, then the
// application terminates as the home screen would end it.
//
//   farview [--window] [--device phone|tall|pad] [--tour FILE] [--snapshots DIR]
//   farview --help | --version
//
// --device chooses the device played (its screen, keyboard and the identity the service is told); it
// wins over the configuration's `device`; the phone by default.
// The bundle is found from the program's own place (see Bundle). The configuration comes from the
// environment or a private file (see AppConfiguration); the data
// (keychain, user defaults, Documents, crash reports) lives under the XDG data folder, the keychain's
// items in the desktop's keyring where there is one (see PasswordStore). Nothing secret is
// compiled in or written out here. Standard error carries the application's log lines.
// Exit status: 0 after a clean run or a passed tour, 1 after a failed tour, 2 on a usage or
// configuration error (also --window without a display, and a configuration or tour file that cannot be
// read or parsed), 128 + the signal's number (130, 143) after SIGINT or SIGTERM: before the application
// is made (while the configuration and the tour are read) the program ends at once; afterwards the first
// one terminates the application as closing it does (a tour in progress ends at once, its summary says
// "interrupted"), a second one ends the program at once.
// Threads: the process's first thread is the main thread and runs the main loop; a waiter thread takes
// SIGINT and SIGTERM and posts to the main loop.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "app/config/AppConfiguration.h"
#include "app/config/PasswordStore.h"
#include "app/pages/PageListController.h"
#include "app/delegate/AppDelegate.h"
#include "app/delegate/ApplicationMain.h"
#include "app/rating/Plaudit.h"
#include "app/screen/ClientViewController.h"
#include "app/session/SessionControl.h"
#include "binding/DecoderLog.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraView.h"
#include "device/ProgramLine.h"
#include "device/ads/HttpsBannerClient.h"
#include "device/crash/CrashReportService.h"
#include "device/crash/CrashReporter.h"
#include "device/gl/Gles2Choice.h"
#include "device/net/HttpsClient.h"
#include "device/present/ErrorBox.h"
#include "device/present/WindowPresenter.h"
#include "device/runloop/MainLoop.h"
#include "device/runloop/TerminationSignals.h"
#include "device/store/DataFolder.h"
#include "device/tour/TourPlayer.h"
#include "device/tracking/InstallTracker.h"
#include "device/ui/Application.h"
#include "device/ui/Bundle.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/ImagePicker.h"
#include "device/ui/InputDriver.h"
#include "device/ui/Screen.h"
#include "device/ui/TextView.h"
#include "device/ui/UrlOpener.h"
#include "device/ui/Window.h"

namespace device = farview::device;

namespace {

const char* const kUsage = "usage: farview [--window] [--device phone|tall|pad] [--tour FILE] [--snapshots DIR]\n";

// After the usage line and a blank line.
const char* const kHelp =
    "\n"
    "The Farview browser application: the device's main screen, headless unless --window.\n"
    "  --window         show the screen in a desktop window (needs a display); closing it ends the program\n"
    "  --device NAME    the device played: phone (default), tall (the 4-inch phone) or pad\n"
    "  --tour FILE      play the tour FILE (JSON steps) as a person would: one JSON line a step on\n"
    "                   standard output, then a summary line; the program ends with the tour\n"
    "  --snapshots DIR  where the tour's snapshots go (with --tour)\n"
    "  --help           this text\n"
    "  --version        the program's name and version (the bundle's CFBundleVersion)\n"
    "With neither --tour nor --window the application runs headless until SIGINT or SIGTERM.\n"
    "The configuration comes from the environment, and from a private file (mode 0600), one\n"
    "\"name = value\" a line: the file FARVIEW_CONFIG names, else $XDG_CONFIG_HOME/farview/farview.conf\n"
    "(by default ~/.config/farview/farview.conf) when it exists; a variable wins over the file's line:\n"
    "  FARVIEW_SERVICE_ADDRESS (service_address)  the service's base address, https://host[:port]; required\n"
    "  FARVIEW_PRODUCT_SECRET (product_secret)    the broker's product secret; required\n"
    "  FARVIEW_PRODUCT_KEY (product_key)          the broker's product key (default iphone)\n"
    "  FARVIEW_CA_FILE (ca_file)                  absolute path of a PEM file of the CAs to trust\n"
    "  FARVIEW_DEVICE (device)                    phone, tall or pad (--device wins)\n"
    "  FARVIEW_GLES2 (gles2)                      auto (default), on or off: drawing with OpenGL ES 2\n"
    "  FARVIEW_PASSWORD_STORE (password_store)    auto (default), keyring or file: where passwords are kept\n"
    "  FARVIEW_PHOTOS_FOLDER (photos_folder)      absolute path of the photo library's folder\n"
    "  FARVIEW_URL_OPENER (url_opener)            absolute path of the program that opens addresses\n"
    "  FARVIEW_STOP_TIMEOUT (stop_timeout)        seconds the stop address's whole fetch may take (default 60)\n"
    "  FARVIEW_EXCHANGE_TIMEOUT (exchange_timeout)  seconds any other exchange may take in all (default 30)\n"
    "  FARVIEW_PLACEHOLDER_CREDENTIAL (placeholder_credential)  the placeholder credential (default dummy)\n"
    "  FARVIEW_AD_ADDRESS (ad_address)            https address banners are fetched from\n"
    "  FARVIEW_AD_TEST_DEVICES (ad_test_devices)  the ad network's test devices, separated by commas\n"
    "  FARVIEW_CRASH_REPORT_ID (crash_report_id)  the crash-report service's identifier\n"
    "  FARVIEW_CRASH_REPORT_ADDRESS (crash_report_address)  https address crash reports go to\n"
    "  FARVIEW_TRACKING_ID (tracking_id)          the install-tracking identifier\n"
    "  FARVIEW_TRACKING_KEY (tracking_key)        the install-tracking secret key\n"
    "  FARVIEW_RATING_REVIEW_PAGE (rating_review_page)  https address of the store's review page\n"
    "  FARVIEW_RATING_STORE_ID (rating_store_id)  the store identifier of the rating prompt\n"
    "  FARVIEW_RATING_PROBE_ADDRESS (rating_probe_address)  https address of the rating prompt's network check\n"
    "  (the README says more of each).\n"
    "The application's data lives under $XDG_DATA_HOME/farview.\n"
    "Exit status: 0 a clean run or a passed tour, 1 a failed tour, 2 a usage or configuration error,\n"
    "130 or 143 after SIGINT or SIGTERM (a second one ends the program at once).\n";

struct Options {
  bool help = false;
  bool version = false;
  bool window = false;
  std::string tour;
  std::string snapshots;
  std::string device;  // empty: the configuration's
};

std::optional<Options> parseOptions(const std::vector<std::string>& words, std::string* problem) {
  Options options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
      return options;
    }
    if (word == "--version") {
      options.version = true;
      return options;
    }
    if (word == "--window") {
      options.window = true;
    } else if (word == "--tour" || word == "--snapshots") {
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        *problem = word + " needs a value";
        return std::nullopt;
      }
      (word == "--tour" ? options.tour : options.snapshots) = words[++i];
    } else if (word == "--device") {
      if (i + 1 >= words.size() || !device::DeviceProfile::named(words[i + 1])) {
        *problem = "--device needs phone, tall or pad";
        return std::nullopt;
      }
      options.device = words[++i];
    } else {
      *problem =
          "unknown option (only --window, --device phone|tall|pad, --tour FILE, --snapshots DIR, --help and --version)";
      return std::nullopt;
    }
  }
  if (!options.snapshots.empty() && options.tour.empty()) {
    *problem = "--snapshots needs --tour";
    return std::nullopt;
  }
  return options;
}

// The tour's lines; standard output itself is standard error's, so that whatever else the libraries
// print never mixes with the lines.
FILE* g_lines = stdout;

void logLine(const std::string& line) { std::fprintf(stderr, "farview: %s\n", line.c_str()); }

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Everything the application is made of, in the order it is made; destroyed in reverse. Made after the
// process's platform, whose HTTPS settings it shares.
// Threads: main thread only (the HTTPS client's worker reports back to the main loop).
struct Program {
  explicit Program(const AppConfiguration& configuration)
      : configuration(configuration),
        loop(device::MainLoop::main()),
        // The application's own HTTPS client (banners, ad metrics, crash report, rating), with the
        // platform's CA file and bound on each whole exchange.
        https(Tessera::PlatformiOS::instance().httpsClient().settings()),
        banners(device::HttpsBannerSettings{configuration.adAddress}, https, loop),
        crashReports(device::CrashReporter::shared(), https, configuration.crashReportAddress),
        installTracker(device::InstallTracker::journalIn(device::DataFolder::defaultRoot())),
        opener(loop, configuration.urlOpener, logLine) {}

  std::shared_ptr<AppDelegate> makeDelegate(device::Application& application) {
    Tessera::PlatformiOS& platform = Tessera::PlatformiOS::instance();
    device::Bundle& bundle = device::Bundle::main();

    Plaudit::Context plauditContext(application, platform.userDefaults(), https, bundle);
    plauditContext.previousRunCrashed = [this] { return crashReports.previousRunCrashed(); };
    plauditContext.log = logLine;
    Plaudit::Configuration plauditConfiguration;
    plauditConfiguration.serviceBaseAddress = configuration.serviceBaseAddress;
    plauditConfiguration.reviewPageTemplate = configuration.ratingReviewPage;
    plauditConfiguration.storeIdentifier =
        configuration.ratingStoreIdentifier.empty() ? 0 : std::stoll(configuration.ratingStoreIdentifier);
    plauditConfiguration.probeAddress = configuration.ratingProbeAddress;
    plaudit = Plaudit::make(plauditContext, plauditConfiguration);

    ClientViewControllerContext context;
    context.application = &application;
    context.bundle = &bundle;
    context.https = &https;
    context.configuration = configuration;
    context.settingsContext.idiom = application.profile().idiom;
    context.settingsContext.userDefaults = &platform.userDefaults();
    context.settingsContext.version = farview::app::ApplicationSettings::versionText(bundle);
    context.settingsContext.log = logLine;
    context.settingsFiles.bundle = &bundle;
    context.settingsFiles.dataFolder = device::DataFolder(device::DataFolder::defaultRoot());
    context.settingsFiles.keychain = &platform.keychainWrapper();
    context.ads.loop = &loop;
    context.ads.notifications = &application.notifications();
    context.ads.banners = &banners;
    context.ads.https = &https;
    context.ads.idiom = application.profile().idiom;
    context.ads.serviceBaseAddress = configuration.serviceBaseAddress;
    context.ads.bundleVersion = bundle.version();
    context.ads.log = logLine;
    context.plaudit = plaudit;
    context.log = logLine;
    screen = ClientViewController::create(context);

    AppDelegate::Clients clients;
    clients.crashReports = &crashReports;
    clients.installTracker = &installTracker;
    clients.plaudit = plaudit;
    return std::make_shared<AppDelegate>(screen, configuration, clients);
  }

  // The tour's own conditions: what a person sees on the main screen, and which keyboard is in use.
  void registerConditions(device::TourPlayer& player, device::Application& application) {
    player.registerCondition("soft keyboard", [&application] { return !application.keyboard().hardwareKeyboardAttached(); });
    player.registerCondition("browsing", [this] {
      return screen && screen->connection() != nullptr && screen->statusTextView() != nullptr &&
             screen->statusTextView()->isHidden();
    });
    // The remote page is on the screen: the session's picture of the page on display, once it came;
    // "page N": that picture is of the page N of the page list (from 1), which a pick shows once the
    // service's pictures are the page's.
    player.registerCondition("picture", [this] { return pictureOfPage(std::nullopt); });
    player.registerNumberedCondition("page", [this](int page) { return pictureOfPage(page - 1); });
    // The photo picker shows the library's photos: the folder read and the thumbnails in view made.
    player.registerCondition("photos", [this] {
      device::Window* window = screen && screen->isViewLoaded() ? screen->view()->window() : nullptr;
      const device::ImagePicker* picker = window ? device::ImagePicker::shownIn(*window) : nullptr;
      return picker != nullptr && picker->showsPhotos();
    });
    // What the status line shows, as a person reads it. After the application's own stop the stopped
    // session's connection is kept until the next login; the screen says "Disconnected" all the same.
    player.registerCondition("disconnected", [this] { return statusLineShows({"Disconnected from service"}); });
    // A login under way: the status line shows it instead of the page.
    player.registerCondition("connecting",
                             [this] { return statusLineShows({"Connecting to service", "Launching Browser"}); });
  }

  // The status line is on the screen with one of these texts.
  bool statusLineShows(std::initializer_list<const char*> texts) const {
    const device::TextView* status = screen ? screen->statusTextView() : nullptr;
    if (status == nullptr || status->isHidden()) return false;
    const std::string shown = status->textUtf8();
    return std::any_of(texts.begin(), texts.end(), [&shown](const char* text) { return shown == text; });
  }

  // The remote view shows the session's picture of the page on display (which must be `index` when
  // given): the picture the view last drew is of that page. (The decoder's newest picture may be of
  // the page already while the view still shows the one before.)
  bool pictureOfPage(std::optional<int> index) const {
    if (!screen || screen->connection() == nullptr || screen->pageListController() == nullptr) return false;
    TesseraView* view = screen->remoteView();
    if (view == nullptr || !view->showsPicture()) return false;
    const int shown = screen->pageListController()->topPage();
    return view->cppView().topWindow() == shown && (!index || *index == shown);
  }

  const AppConfiguration configuration;
  device::MainLoop& loop;
  device::HttpsClient https;
  device::HttpsBannerFactory banners;
  device::CrashReportService crashReports;
  device::InstallTracker installTracker;
  device::UrlOpener opener;
  std::shared_ptr<Plaudit> plaudit;
  std::shared_ptr<ClientViewController> screen;
};

// `windowScreen` is the window's screen when there is a window: a view's content is drawn into the
// backing store of the screen whose display pass finds it dirty, so the tour's snapshots and the window
// must share one screen, or each would miss what the other drew.
int playTour(Program& program, device::Application& application, const device::Tour& tour,
             const std::string& snapshots, device::WindowPresenter* window, device::Screen* windowScreen) {
  std::optional<device::Screen> ownScreen;
  if (windowScreen == nullptr) ownScreen.emplace(application);
  device::Screen& screen = windowScreen != nullptr ? *windowScreen : *ownScreen;
  device::InputDriver driver(application);
  device::TourPlayer player(application, driver, screen, snapshots);
  program.registerConditions(player, application);
  player.setLineSink([](const std::string& line) {
    std::fprintf(g_lines, "%s\n", line.c_str());
    std::fflush(g_lines);
  });
  // A signal terminates the application, which ends the tour at once.
  const device::TourReport report = player.play(tour);
  // Closing the application ends the tour's run: termination fetches the stop address.
  application.terminate();
  if (window != nullptr) window->stop();

  const bool interrupted = device::firstTerminationSignal() != 0;
  Json::Value summary(Json::objectValue);
  summary["event"] = "summary";
  summary["steps"] = report.steps;
  summary["steps_passed"] = report.stepsPassed;
  summary["snapshots"] = Json::Value(Json::arrayValue);
  for (const std::string& name : report.snapshots) summary["snapshots"].append(name);
  // An interrupted tour failed no step of its own.
  summary["failure"] = report.failure && !interrupted ? Json::Value(*report.failure) : Json::Value();
  summary["interrupted"] = interrupted;
  std::fprintf(g_lines, "%s\n", compact(summary).c_str());
  std::fflush(g_lines);
  return report.passed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  device::setProgramName("farview");  // the device's own lines start "farview: "
  // Before any thread starts, so that every thread inherits the mask and only the waiter takes them.
  // Until the application is made, a signal ends the program at once.
  device::takeTerminationSignals();

  std::string problem;
  const std::optional<Options> options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), &problem);
  if (!options) {
    std::fprintf(stderr, "farview: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  if (options->help) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (options->version) {
    std::printf("farview %s\n", FARVIEW_PROGRAM_VERSION);
    return 0;
  }
  std::optional<device::Tour> tour;
  if (!options->tour.empty()) {
    tour = device::loadTour(options->tour, &problem);
    if (!tour) {
      std::fprintf(stderr, "farview: the tour: %s\n", problem.c_str());
      return 2;
    }
  }
  const int lines = dup(STDOUT_FILENO);
  if (lines >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
    if (FILE* file = fdopen(lines, "w")) g_lines = file;
  }
  // Everything the application cannot start without is checked before anything is sent: the bundle,
  // then the configuration. With --window each such error also shows in a message box, as a program
  // started from the desktop's menu has no standard error that anyone sees.
  const auto startError = [&options](const std::string& line) {
    logLine(line);
    if (options->window) device::showErrorBox("Farview", "Farview cannot start.\n\n" + line);
    return 2;
  };
  if (const std::string bundleProblem = device::Bundle::mainFolderProblem(); !bundleProblem.empty()) {
    return startError(bundleProblem);
  }
  const AppConfiguration::Loaded& loaded = AppConfiguration::process();
  if (const std::string configurationProblem = loaded.problemForStart(); !configurationProblem.empty()) {
    return startError(configurationProblem);
  }
  // A packet that carries only the stream's configuration (at each switch of the picture's stream)
  // gives no picture, and nothing is wrong: the decoder's library does not say so.
  Tessera::quietNoPictureNotes();

  const std::string deviceName = !options->device.empty()               ? options->device
                                 : !loaded.configuration->device.empty() ? loaded.configuration->device
                                                                         : "phone";
  const device::DeviceProfile profile = device::DeviceProfile::named(deviceName).value_or(device::DeviceProfile::phone());

  const std::filesystem::path dataRoot = device::DataFolder::defaultRoot();
  device::CrashReporter::configure(dataRoot);
  Tessera::PlatformiOS::Settings platformSettings;
  platformSettings.caFile = loaded.configuration->caFile;
  platformSettings.httpsExchangeLimitSeconds = loaded.configuration->exchangeTimeoutSeconds();
  platformSettings.dataRoot = dataRoot;
  // The keychain's store: the desktop's keyring, or the private file (said once, here). A locked or
  // missing default keyring is opened here, before the window, with the person's answer to its prompt.
  const farview::app::PasswordStore passwords =
      farview::app::choosePasswordStore(loaded.configuration->passwordStore, device::DataFolder(dataRoot).keychainFile(),
                                        logLine);
  if (!passwords.error.empty()) return startError(passwords.error);
  if (!tour && !options->window) {
    std::fprintf(stderr, "farview: no --tour and no --window: the application runs headless until SIGINT or "
                         "SIGTERM (farview --help)\n");
  }
  if (!passwords.note.empty()) logLine(passwords.note);
  platformSettings.keyring = passwords.keyring;
  platformSettings.keyringOnly = passwords.keyringOnly;
  platformSettings.mainLoop = &device::MainLoop::main();
  platformSettings.profile = profile;
  // The device plays a phone with OpenGL ES 2 or one without it, as the configuration and the
  // machine's OpenGL renderer say (before any context is current on this thread).
  const device::Gles2Choice gles2 = device::chooseGles2(loaded.configuration->gles2Mode());
  platformSettings.gles2 = gles2.gles2;
  logLine("drawing with " + gles2.reason);
  Tessera::PlatformiOS::configure(platformSettings);
  Tessera::PlatformiOS::instance();

  Program program(*loaded.configuration);
  device::MainLoop& loop = program.loop;
  std::unique_ptr<device::WindowPresenter> window;
  std::unique_ptr<device::Screen> windowScreen;
  int status = 0;
  device::Application* running = nullptr;

  // From here the first SIGINT or SIGTERM terminates the application as closing it does (which also ends
  // a tour in progress at once); a second ends the program at once.
  device::armTerminationSignals(loop, [&loop, &running] {
    if (running != nullptr) running->terminate();
    loop.stop();
  });

  // The launch as applicationMain makes it, with the application held here, so that the window's
  // screen and the tour go before it.
  ignoreBrokenPipes();
  {
    device::Application application(loop, profile);
    running = &application;
    // Addresses the application opens go to the system's opener (the desktop's own while a window shows).
    application.setUrlHandler([&program](const std::string& address) { return program.opener.open(address); });
    program.opener.setWindowShown(options->window);
    application.setLog(logLine);
    if (!program.configuration.photosFolder.empty()) application.setPhotoLibraryFolder(program.configuration.photosFolder);
    if (options->window) {
      windowScreen = std::make_unique<device::Screen>(application);
      window = device::WindowPresenter::open(application, *windowScreen, "Farview", &problem);
      if (!window) {
        windowScreen.reset();
        running = nullptr;
        std::fprintf(stderr, "farview: no window: %s\n", problem.c_str());
        return 2;
      }
      window->start();
    }
    application.setDelegate(program.makeDelegate(application));
    application.launch();
    if (tour) {
      status = playTour(program, application, *tour, options->snapshots, window.get(), windowScreen.get());
    } else {
      // A plain run: until the window is closed or a signal terminates the application. Headless, the
      // device's screen is there all the same: the views that draw on the canvas draw into it.
      std::optional<device::Screen> headlessScreen;
      if (windowScreen == nullptr) headlessScreen.emplace(application);
      loop.run();
    }
    window.reset();
    windowScreen.reset();
    application.window().setRootViewController(nullptr);
    application.setDelegate(nullptr);
    program.screen.reset();
    running = nullptr;
    // What the released objects left for one more turn.
    loop.poll();
  }
  if (const int signal = device::firstTerminationSignal(); signal != 0) return 128 + signal;
  return status;
}
