#pragma once
// The application object: the window, the status bar, the keyboard, the notification centre and the
// life cycle (delegate first, then the notification), URLs into and out of the application, the idle
// timer, interface rotation and the display pass (one per main-loop turn, coalesced). It is the context
// every user-interface object reaches through its window.
// Threads: main thread only (asserted).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/runloop/MainLoop.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/Geometry.h"
#include "device/ui/InterfaceOrientation.h"
#include "device/ui/Keyboard.h"
#include "device/ui/NotificationCenter.h"
#include "device/ui/ViewAnimations.h"

namespace farview::device {

class AlertView;
class Application;
class Canvas;
class ScrollView;
class View;
class ViewController;
class Window;

// What the system holds while it is shown: alerts, sheets, popovers.
class HeldPanel {
 public:
  virtual ~HeldPanel() = default;
};

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // `url`: the URL that launched the application, if any.
  virtual bool didFinishLaunching(Application& application, const std::optional<std::string>& url) { return true; }
  virtual void willResignActive(Application& application) {}
  virtual void didEnterBackground(Application& application) {}
  virtual void willEnterForeground(Application& application) {}
  virtual void didBecomeActive(Application& application) {}
  virtual void willTerminate(Application& application) {}
  // A URL opened into the application by another one.
  virtual bool openUrl(Application& application, const std::string& url, const std::string& sourceApplication) {
    return false;
  }
};

enum class ApplicationState { NotRunning, Active, Inactive, Background, Terminated };

class Application {
 public:
  Application(MainLoop& loop, DeviceProfile profile);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Makes the application and the delegate, launches, becomes active, runs the loop until it stops.
  static int run(MainLoop& loop, DeviceProfile profile,
                 const std::function<std::shared_ptr<ApplicationDelegate>(Application&)>& makeDelegate);

  MainLoop& loop() const { return m_loop; }
  const DeviceProfile& profile() const { return m_profile; }
  NotificationCenter& notifications() { return m_notifications; }
  Window& window() { return *m_window; }
  Keyboard& keyboard() { return *m_keyboard; }
  ViewAnimations& animations() { return m_animations; }
  // The main loop's clock in seconds (touch timestamps).
  double now() const;

  // Life cycle: each step calls the delegate first, then posts its notification.
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return m_delegate; }
  ApplicationState state() const { return m_state; }
  // Launch, then become active.
  bool launch(const std::optional<std::string>& url = std::nullopt);
  void resignActive();
  void enterBackground();
  void enterForeground();
  void becomeActive();
  // From active: resign active first.
  void terminate();
  // Another application opens `url` into this one; from the background it arrives after
  // will-enter-foreground and before did-become-active. Never logged.
  bool openUrlIntoApplication(const std::string& url, const std::string& sourceApplication = "");

  // Opening a URL out of the application: recorded and handed to the handler (the program's is the
  // system's opener, UrlOpener); true without one. Never logged.
  bool openUrl(const std::string& url);
  const std::vector<std::string>& openedUrls() const { return m_openedUrls; }
  void setUrlHandler(std::function<bool(const std::string&)> handler) { m_urlHandler = std::move(handler); }
  // The photo library's folder (the picker shows its pictures); empty: the user's pictures folder.
  const std::filesystem::path& photoLibraryFolder() const { return m_photoLibraryFolder; }
  void setPhotoLibraryFolder(std::filesystem::path folder) { m_photoLibraryFolder = std::move(folder); }
  // The system's own log lines (a skipped photo, ...); by default the program's own lines on standard
  // error (ProgramLine), "ui: " first.
  void setLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
  void log(const std::string& line) const;
  bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
  void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }

  // The screen and the status bar. The screen's bounds are portrait and never rotate.
  Rect screenBounds() const;
  double screenScale() const { return m_profile.screenScale; }
  InterfaceOrientation statusBarOrientation() const { return m_orientation; }
  // The status bar's frame and the application frame (the screen less the status bar), in screen
  // coordinates.
  Rect statusBarFrame() const;
  Rect applicationFrame() const;
  // Told after every change of the interface orientation (the platform object follows it).
  void addOrientationObserver(const std::shared_ptr<const void>& owner,
                              std::function<void(InterfaceOrientation)> observer);
  // A person taps the status bar: the one eligible scroll view of the frontmost screen scrolls to top.
  void statusBarTapped();
  // A person turns the device; false when the frontmost screen refuses (nothing changes then).
  bool rotateTo(InterfaceOrientation orientation);
  static constexpr double kRotationSeconds = 0.3;
  // The root's screen and every presented one, bottom to top, whichever controller presented it (the
  // remote view's controller presents the photo picker).
  std::vector<ViewController*> screenControllers() const;
  // The screen currently in front: the last of them.
  ViewController* frontmostController() const;
  // Gives `view` (a screen's view) the application frame turned to the interface orientation.
  void placeScreenView(View& view) const;

  // Screen transitions (push, pop, present, dismiss): `done` runs after the transition, on the next
  // turn when not animated; never inside this call. Dropped when the application is gone.
  static constexpr double kTransitionSeconds = 0.35;
  void runTransition(bool animated, std::function<void()> done);
  bool isTransitionRunning() const { return m_transitions > 0; }

  // The system holds a shown alert, sheet, popover or picker until it is dismissed.
  void holdPanel(std::shared_ptr<HeldPanel> panel) { m_heldPanels.push_back(std::move(panel)); }
  void releasePanel(const void* panel);
  // The alerts being shown, oldest first.
  std::vector<AlertView*> visibleAlerts() const;

  // Drawing: asks for one display pass on a later turn (coalesced); the pass lays out the window, then
  // lets every view that needs it draw (into the canvas the screen provides).
  void scheduleDisplayPass();
  void runDisplayPass();
  // Draws one view that needs display (the screen gives it a canvas over its backing store); without
  // one the view is only marked as displayed.
  using DisplayHandler = std::function<void(View&)>;
  void setDisplayHandler(DisplayHandler handler) { m_displayHandler = std::move(handler); }
  std::uint64_t displayPassCount() const { return m_displayPasses; }
  // Whether a display pass was asked for and has not run yet: whoever shows the screen runs it first.
  bool displayPassPending() const { return m_displayPassPosted; }

 private:
  void stepDelegate(void (ApplicationDelegate::*step)(Application&), const char* notification);
  void collectScrollViews(View& view, std::vector<ScrollView*>& out) const;

  MainLoop& m_loop;
  const DeviceProfile m_profile;
  NotificationCenter m_notifications;
  ViewAnimations m_animations;
  std::shared_ptr<Window> m_window;
  std::unique_ptr<Keyboard> m_keyboard;
  std::shared_ptr<ApplicationDelegate> m_delegate;  // owned, as the running application holds it
  ApplicationState m_state = ApplicationState::NotRunning;
  InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
  struct OrientationObserver {
    std::weak_ptr<const void> owner;
    std::function<void(InterfaceOrientation)> call;
  };
  std::vector<OrientationObserver> m_orientationObservers;
  std::vector<std::shared_ptr<HeldPanel>> m_heldPanels;  // oldest first
  std::vector<std::string> m_openedUrls;
  std::function<bool(const std::string&)> m_urlHandler;
  std::filesystem::path m_photoLibraryFolder;
  std::function<void(const std::string&)> m_log;
  bool m_idleTimerDisabled = false;
  int m_transitions = 0;
  bool m_displayPassPosted = false;
  std::uint64_t m_displayPasses = 0;
  DisplayHandler m_displayHandler;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // weak posted calls check it
};

// The quarter turns of a screen's view in `orientation`.
QuarterTurns turnsFor(InterfaceOrientation orientation);
bool isLandscape(InterfaceOrientation orientation);

}  // namespace farview::device
