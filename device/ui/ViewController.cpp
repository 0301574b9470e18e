/*
 * Loads a screen's view lazily, keeps the view's back-link to its controller, and runs modal
 * presentation and dismissal. `view()` calls `loadView` once, falls back to a plain view, then
 * calls `viewDidLoad`. Present and dismiss call the will-callbacks at once and defer the
 * did-callbacks into the application's transition. The transition holds controllers weakly where
 * it can, so one destroyed meanwhile is skipped. The presenter owns the presented controller
 * through `m_presented`, which points back through the raw `m_presenting`.
 */
#include "device/ui/ViewController.h"

#include "device/ProgramLine.h"
#include "device/ui/Application.h"
#include "device/ui/NavigationController.h"
#include "device/ui/UiThread.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {

ViewController::ViewController() { FARVIEW_UI_THREAD(); }

ViewController::~ViewController() {
  // The view's back-link is cleared only while it still names this controller; another controller
  // may have taken the view since.
  if (m_view && m_view->m_controller == this) m_view->m_controller = nullptr;
  // The presented controller may still be held elsewhere, so its pointer back to this dying
  // presenter is cleared.
  if (m_presented) m_presented->m_presenting = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
  FARVIEW_UI_THREAD();
  // `m_viewLoading` stops re-entry: a `loadView` override that calls `view()` gets the current,
  // possibly null, view instead of recursing.
  if (!m_view && !m_viewLoading) {
    m_viewLoading = true;
    loadView();
    // A `loadView` override that sets no view still ends with a plain one.
    if (!m_view) setView(View::make());
    m_viewLoading = false;
    // `viewDidLoad` runs after the loading flag is cleared, so it may call `view()` freely.
    viewDidLoad();
  }
  return m_view;
}

void ViewController::loadView() { setView(View::make()); }

void ViewController::setView(std::shared_ptr<View> view) {
  FARVIEW_UI_THREAD();
  if (m_view && m_view->m_controller == this) m_view->m_controller = nullptr;
  m_view = std::move(view);
  if (m_view) m_view->m_controller = this;
}

void ViewController::setTitle(const std::string& title) {
  m_title = title;
  m_navigationItem.title = title;
  if (m_navigationController) m_navigationController->updateBar();
}

// Lookup order is the own pointer, then the view's window, the navigation controller, then up the
// chain of presenters; null when none answers.
Application* ViewController::application() const {
  if (m_application) return m_application;
  if (m_view) {
    if (Application* app = m_view->application()) return app;
  }
  if (m_navigationController) return m_navigationController->application();
  if (m_presenting) return m_presenting->application();
  return nullptr;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
  Application* app = application();
  return app ? app->statusBarOrientation() : InterfaceOrientation::Portrait;
}

Responder* ViewController::nextResponder() const { return m_view ? m_view->superview() : nullptr; }

Window* ViewController::responderWindow() const { return m_view ? m_view->window() : nullptr; }

bool ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
  FARVIEW_UI_THREAD();
  FARVIEW_CHECK(controller != nullptr);
  // A screen in a navigation stack presents from the stack.
  if (m_navigationController) return m_navigationController->presentViewController(controller, animated, completion);
  Application* app = application();
  // Refused with no side effects: no application, one already presented here, a transition
  // running, or a controller already presented elsewhere.
  if (!app || m_presented || app->isTransitionRunning() || controller->m_presenting) {
    writeProgramLine("ui: a screen cannot be presented now (another is presented or a transition runs)");
    return false;
  }
  m_presented = controller;
  controller->m_presenting = this;
  controller->m_application = app;
  // Loading the view may run the presented controller's `loadView` and `viewDidLoad` before
  // placement.
  std::shared_ptr<View> view = controller->view();
  app->placeScreenView(*view);
  viewWillDisappear(animated);
  controller->viewWillAppear(animated);
  app->window().addAtLevel(view, Window::Level::Screen);
  std::weak_ptr<ViewController> presented = controller;
  // Weak pointers keep the transition from holding either controller alive; `shared_from_this`
  // needs this controller to be owned by a shared_ptr.
  std::weak_ptr<ViewController> presenter = std::static_pointer_cast<ViewController>(shared_from_this());
  app->runTransition(animated, [presented, presenter, animated, completion] {
    if (auto p = presented.lock()) p->viewDidAppear(animated);
    if (auto p = presenter.lock()) p->viewDidDisappear(animated);
    if (completion) completion();
  });
  return true;
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  FARVIEW_UI_THREAD();
  if (m_navigationController && !m_presented) {
    m_navigationController->dismissViewController(animated, completion);
    return;
  }
  // Called on the presented screen with nothing of its own presented: its presenter dismisses it.
  if (!m_presented) {
    if (m_presenting) m_presenting->dismissViewController(animated, completion);
    return;
  }
  // `m_dismissing` and `m_presented` stay set until the transition's callback runs, so a second
  // dismiss meanwhile returns here.
  if (m_dismissing) return;
  Application* app = application();
  if (!app) return;
  m_dismissing = true;
  // The lambda holds this copy strongly, so the presented controller lives until the transition
  // ends even if the presenter dies.
  std::shared_ptr<ViewController> presented = m_presented;
  presented->view()->endEditing(true);
  presented->viewWillDisappear(animated);
  viewWillAppear(animated);
  std::weak_ptr<ViewController> self = std::static_pointer_cast<ViewController>(shared_from_this());
  app->runTransition(animated, [self, presented, animated, completion] {
    auto presenter = self.lock();
    if (presented->m_view) presented->m_view->removeFromSuperview();
    // When the presenter is gone, the presented controller's cleanup and `viewDidDisappear` still
    // run.
    if (presenter) {
      presenter->m_presented.reset();
      presenter->m_dismissing = false;
    }
    presented->m_presenting = nullptr;
    presented->viewDidDisappear(animated);
    if (presenter) presenter->viewDidAppear(animated);
    if (completion) completion();
  });
}

}  // namespace farview::device
