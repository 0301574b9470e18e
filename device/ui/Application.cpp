/*
 * Runs the application's lifecycle and its screen-wide services on the main loop. A state machine
 * moves from NotRunning to Inactive and Active, and on to Background or Terminated; at each step
 * stepDelegate tells the delegate first and then posts a notification. Rotation asks the front
 * screen, turns every screen view and system panel, tells observers, and sends did-rotate after
 * kRotationSeconds. Deferred tasks hold m_alive only weakly, so they do nothing once the
 * application is gone.
 */
#include "device/ui/Application.h"

#include <chrono>

#include "device/ProgramLine.h"
#include "device/ui/AlertView.h"
#include "device/ui/NavigationController.h"
#include "device/ui/PanelBackdrop.h"
#include "device/ui/ScrollView.h"
#include "device/ui/UiThread.h"
#include "device/ui/ViewController.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace names = notification_names;

// Gives the rotation in quarter turns; any other orientation, Unknown included, gives none.
QuarterTurns turnsFor(InterfaceOrientation orientation) {
  switch (orientation) {
    case InterfaceOrientation::LandscapeRight: return QuarterTurns::of(1);
    case InterfaceOrientation::PortraitUpsideDown: return QuarterTurns::of(2);
    case InterfaceOrientation::LandscapeLeft: return QuarterTurns::of(3);
    default: return QuarterTurns::of(0);
  }
}

bool isLandscape(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}

Application::Application(MainLoop& loop, DeviceProfile profile)
    : m_loop(loop), m_profile(std::move(profile)), m_animations(loop) {
  FARVIEW_UI_THREAD();
  m_window = std::make_shared<Window>(*this, screenBounds());
  m_keyboard = std::make_unique<Keyboard>(*this);
}

Application::~Application() {
  // The keyboard's panel and the window's views go before the window's owner.
  m_keyboard.reset();
  m_window.reset();
}

int Application::run(MainLoop& loop, DeviceProfile profile,
                     const std::function<std::shared_ptr<ApplicationDelegate>(Application&)>& makeDelegate) {
  // The application lives in this frame: run returns only after loop.run() does, and always
  // returns 0.
  Application application(loop, std::move(profile));
  // The delegate is set before launch so that didFinishLaunching reaches it.
  application.setDelegate(makeDelegate(application));
  application.launch();
  loop.run();
  return 0;
}

double Application::now() const {
  return std::chrono::duration<double>(m_loop.now().time_since_epoch()).count();
}

bool Application::launch(const std::optional<std::string>& url) {
  FARVIEW_UI_THREAD();
  // Only the first launch counts; a second call, or one after termination, returns false and
  // changes nothing.
  if (m_state != ApplicationState::NotRunning) return false;
  m_state = ApplicationState::Inactive;
  bool ok = true;
  if (auto d = m_delegate) ok = d->didFinishLaunching(*this, url);
  // The application becomes active even when the delegate's launch returns false; that result only
  // reaches the caller.
  becomeActive();
  return ok;
}

void Application::stepDelegate(void (ApplicationDelegate::*step)(Application&), const char* notification) {
  // The delegate hears each step before the notification is posted.
  if (auto d = m_delegate) ((*d).*step)(*this);
  m_notifications.post(notification, this);
}

void Application::resignActive() {
  FARVIEW_UI_THREAD();
  if (m_state != ApplicationState::Active) return;
  m_state = ApplicationState::Inactive;
  stepDelegate(&ApplicationDelegate::willResignActive, names::kWillResignActive);
}

void Application::enterBackground() {
  FARVIEW_UI_THREAD();
  // Going to the background passes through Inactive, so an active application tells will-resign
  // then did-enter-background. From NotRunning or Terminated nothing happens.
  resignActive();
  if (m_state != ApplicationState::Inactive) return;
  m_state = ApplicationState::Background;
  stepDelegate(&ApplicationDelegate::didEnterBackground, names::kDidEnterBackground);
}

void Application::enterForeground() {
  FARVIEW_UI_THREAD();
  if (m_state != ApplicationState::Background) return;
  m_state = ApplicationState::Inactive;
  stepDelegate(&ApplicationDelegate::willEnterForeground, names::kWillEnterForeground);
}

void Application::becomeActive() {
  FARVIEW_UI_THREAD();
  // From Background this first runs will-enter-foreground, so did-become-active always follows it.
  if (m_state == ApplicationState::Background) enterForeground();
  if (m_state != ApplicationState::Inactive) return;
  m_state = ApplicationState::Active;
  stepDelegate(&ApplicationDelegate::didBecomeActive, names::kDidBecomeActive);
}

void Application::terminate() {
  FARVIEW_UI_THREAD();
  if (m_state == ApplicationState::Terminated || m_state == ApplicationState::NotRunning) return;
  // An active application resigns first, so the delegate hears will-resign-active and then
  // will-terminate.
  resignActive();
  m_state = ApplicationState::Terminated;
  stepDelegate(&ApplicationDelegate::willTerminate, names::kWillTerminate);
}

bool Application::openUrlIntoApplication(const std::string& url, const std::string& sourceApplication) {
  FARVIEW_UI_THREAD();
  const bool fromBackground = m_state == ApplicationState::Background;
  // A URL that arrives in the background wraps the delegate's call: will-enter-foreground before
  // it, did-become-active after.
  if (fromBackground) enterForeground();
  bool handled = false;
  if (auto d = m_delegate) handled = d->openUrl(*this, url, sourceApplication);
  if (fromBackground) becomeActive();
  return handled;
}

bool Application::openUrl(const std::string& url) {
  FARVIEW_UI_THREAD();
  m_openedUrls.push_back(url);
  // Every URL is recorded; without a handler the open counts as handled.
  return m_urlHandler ? m_urlHandler(url) : true;
}

void Application::log(const std::string& line) const {
  if (m_log) {
    m_log(line);
  } else {
    writeProgramLine("ui: " + line);
  }
}

Rect Application::screenBounds() const { return m_profile.screenBounds(); }

Rect Application::statusBarFrame() const { return m_profile.statusBarFrame(m_orientation); }

Rect Application::applicationFrame() const { return m_profile.applicationFrame(m_orientation); }

void Application::placeScreenView(View& view) const {
  const Rect frame = applicationFrame();
  const QuarterTurns turns = turnsFor(m_orientation);
  view.setRotation(turns);
  view.setFrame(frame);
}

void Application::addOrientationObserver(const std::shared_ptr<const void>& owner,
                                         std::function<void(InterfaceOrientation)> observer) {
  m_orientationObservers.push_back({owner, std::move(observer)});
}

std::vector<ViewController*> Application::screenControllers() const {
  std::vector<ViewController*> screens;
  for (const auto& view : m_window->subviews()) {
    if (ViewController* c = view->controller()) screens.push_back(c);
  }
  return screens;
}

ViewController* Application::frontmostController() const {
  const std::vector<ViewController*> screens = screenControllers();
  return screens.empty() ? nullptr : screens.back();
}

bool Application::rotateTo(InterfaceOrientation orientation) {
  FARVIEW_UI_THREAD();
  // The same orientation, or Unknown, is refused before any callback.
  if (orientation == m_orientation || orientation == InterfaceOrientation::Unknown) return false;
  ViewController* front = frontmostController();
  ViewController* asked = front;
  // In a navigation stack the top screen decides, not the navigation controller itself.
  if (auto* nav = dynamic_cast<NavigationController*>(front); nav && nav->topViewController()) {
    asked = nav->topViewController();
  }
  if (!asked || !asked->shouldAutorotateToInterfaceOrientation(orientation)) return false;
  // The screens that turn: the root and every presented one.
  std::vector<std::shared_ptr<ViewController>> screens;
  for (ViewController* c : screenControllers()) {
    // Strong references keep each screen alive until the rotation's calls below are done.
    screens.push_back(std::static_pointer_cast<ViewController>(c->shared_from_this()));
  }
  const InterfaceOrientation from = m_orientation;
  for (auto& c : screens) c->willRotateToInterfaceOrientation(orientation, kRotationSeconds);
  // The keyboard is hidden before the orientation changes and comes back only after the views and
  // observers have turned.
  const bool keyboardWasUp = m_keyboard->hideForRotation();
  m_orientation = orientation;
  for (auto& c : screens) {
    if (c->isViewLoaded()) placeScreenView(*c->view());
  }
  for (auto& view : m_window->subviews()) {
    // The system's panels (alerts, sheets, popovers) turn with the interface too.
    if (dynamic_cast<PanelBackdrop*>(view.get())) {
      view->setRotation(turnsFor(orientation));
      view->setFrame(screenBounds());
    }
  }
  // Observers are called from a copy, so adding one during a call leaves this loop intact; an
  // observer whose owner has expired is skipped.
  auto observers = m_orientationObservers;
  for (auto& o : observers) {
    if (o.owner.lock()) o.call(orientation);
  }
  if (keyboardWasUp) m_keyboard->showAfterRotation();
  // Did-rotate holds the screens only weakly: a screen released in the meantime is skipped, and
  // nothing runs once the application is gone.
  std::vector<std::weak_ptr<ViewController>> weak(screens.begin(), screens.end());
  m_loop.postDelayed(std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(kRotationSeconds)),
                     [weak, from, alive = std::weak_ptr<bool>(m_alive)] {
                       if (!alive.lock()) return;
                       for (auto& w : weak) {
                         if (auto c = w.lock()) c->didRotateFromInterfaceOrientation(from);
                       }
                     });
  return true;
}

void Application::collectScrollViews(View& view, std::vector<ScrollView*>& out) const {
  // A hidden view hides its whole subtree, so none of its scroll views count.
  if (view.isHidden()) return;
  if (auto* scroll = dynamic_cast<ScrollView*>(&view); scroll && scroll->scrollsToTop()) out.push_back(scroll);
  for (auto& sub : view.subviews()) collectScrollViews(*sub, out);
}

void Application::statusBarTapped() {
  FARVIEW_UI_THREAD();
  ViewController* front = frontmostController();
  if (!front || !front->isViewLoaded()) return;
  std::vector<ScrollView*> candidates;
  collectScrollViews(*front->view(), candidates);
  // Scrolls only when exactly one visible scroll view takes part; with none or several, nothing
  // moves.
  if (candidates.size() != 1) return;
  ScrollView* scroll = candidates.front();
  // A view already at the top, offset 0 or above it, is left alone; otherwise y goes to 0 and x is
  // kept, if the view's own check allows.
  if (scroll->contentOffset().y <= 0) return;
  if (scroll->shouldScrollToTop()) scroll->setContentOffset(Point{scroll->contentOffset().x, 0});
}

void Application::runTransition(bool animated, std::function<void()> done) {
  // m_transitions counts transitions under way; finish lowers it before calling done, and does
  // neither if the application is gone.
  ++m_transitions;
  auto finish = [alive = std::weak_ptr<bool>(m_alive), this, done = std::move(done)] {
    if (!alive.lock()) return;
    --m_transitions;
    done();
  };
  if (animated) {
    m_loop.postDelayed(
        std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(kTransitionSeconds)),
        std::move(finish));
  } else {
    // Even without animation, done runs on a later loop turn, never inside this call.
    m_loop.post(std::move(finish));
  }
}

void Application::releasePanel(const void* panel) {
  // Released on a later turn: the panel may be inside its own callback now.
  auto it = std::find_if(m_heldPanels.begin(), m_heldPanels.end(), [panel](auto& p) { return p.get() == panel; });
  if (it == m_heldPanels.end()) return;
  std::shared_ptr<HeldPanel> released = *it;
  m_heldPanels.erase(it);
  // The posted empty task holds the last reference found here, so the panel is freed when that
  // task is done, not inside this call.
  m_loop.post([released] {});
}

std::vector<AlertView*> Application::visibleAlerts() const {
  std::vector<AlertView*> alerts;
  for (auto& held : m_heldPanels) {
    // Only held panels that are alerts and visible count, in the order they were held.
    if (auto* alert = dynamic_cast<AlertView*>(held.get()); alert && alert->isVisible()) alerts.push_back(alert);
  }
  return alerts;
}

void Application::scheduleDisplayPass() {
  // Requests in one turn share a single posted pass. The flag clears when the pass starts, so a
  // request made during the pass posts another.
  if (m_displayPassPosted) return;
  m_displayPassPosted = true;
  m_loop.post([alive = std::weak_ptr<bool>(m_alive), this] {
    if (alive.lock()) runDisplayPass();
  });
}

namespace {

void displayTree(View& view, const Application::DisplayHandler& handler) {
  // Skips subtrees that report no need of display; otherwise marks the subtree as visited before
  // drawing.
  if (!view.subtreeMayNeedDisplay()) return;
  view.subtreeVisitedForDisplay();
  if (view.needsDisplay()) {
    // A display handler, when set, takes over drawing of every view that needs display.
    if (handler) {
      handler(view);
    } else {
      view.displayIfNeeded(nullptr);
    }
  }
  // Walks a copy of the subview list, so a draw that changes subviews does not upset the walk.
  auto subviews = view.subviews();
  for (auto& sub : subviews) displayTree(*sub, handler);
}

}  // namespace

void Application::runDisplayPass() {
  FARVIEW_UI_THREAD();
  m_displayPassPosted = false;
  ++m_displayPasses;
  // Layout runs before drawing, so views draw at their final frames.
  m_window->layoutIfNeeded();
  displayTree(*m_window, m_displayHandler);
}

}  // namespace farview::device
