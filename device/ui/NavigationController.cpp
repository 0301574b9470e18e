/*
 * Keeps a stack of view controllers with the root at the bottom, and shows only the top one's view
 * in a content view under a NavigationBar. Push, pop and pop-to-root change the stack first and
 * then call transition. transition sends the will-callbacks at once, puts the new top view in
 * place and updates the bar, and leaves removing the old view and the did-callbacks to
 * Application::runTransition. Each controller in the stack links back to this one, and the link is
 * cleared when it leaves. Appearance and rotation calls go only to the top controller.
 */
#include "device/ui/NavigationController.h"

#include "device/Check.h"
#include "device/ui/Application.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/View.h"

namespace farview::device {

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
  FARVIEW_CHECK(root != nullptr);
  root->m_navigationController = this;
  m_stack.push_back(std::move(root));
}

void NavigationController::loadView() {
  // Built at 320 by 460; the autoresizing masks keep the bar's width and the content's size
  // following the view.
  auto view = View::make(Rect(0, 0, 320, 460));
  m_bar = View::make<NavigationBar>(Rect(0, 0, 320, NavigationBar::kHeight));
  m_bar->setAutoresizingMask(autoresizing::kFlexibleWidth);
  m_bar->setBackHandler([this] { popViewController(true); });
  m_content = View::make(Rect(0, NavigationBar::kHeight, 320, 460 - NavigationBar::kHeight));
  m_content->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
  view->addSubview(m_content);
  // The bar is added after the content, so it sits above it.
  view->addSubview(m_bar);
  setView(view);
  if (ViewController* top = topViewController()) show(*top);
}

void NavigationController::show(ViewController& controller) {
  auto view = controller.view();
  // The screen's view fills the content area and its mask keeps it filling it after resizes.
  view->setFrame(m_content->bounds());
  view->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
  m_content->addSubview(view);
  updateBar();
}

void NavigationController::updateBar() {
  if (!m_bar || m_stack.empty()) return;
  std::string backTitle;
  // A back title exists only when a screen lies below: that screen's back item title, else its
  // title, else "Back".
  if (m_stack.size() >= 2) {
    ViewController& previous = *m_stack[m_stack.size() - 2];
    backTitle = previous.navigationItem().backBarButtonItem ? previous.navigationItem().backBarButtonItem->title()
                                                             : previous.navigationItem().title;
    if (backTitle.empty()) backTitle = "Back";
  }
  m_bar->setItem(m_stack.back()->navigationItem(), backTitle);
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      bool animated) {
  // Before the view loads only the stack changes; loadView shows whichever controller is on top
  // then.
  if (!isViewLoaded()) return;
  Application* app = view()->application();
  to->view();  // loaded before it is told it will appear
  if (from) from->viewWillDisappear(animated);
  // Appearance callbacks for the incoming screen are sent only when the view is inside an
  // application.
  if (app) to->viewWillAppear(animated);
  show(*to);
  // Without an application nothing is animated: the old view is removed at once unless it is the
  // top again, and no did-callbacks are sent.
  if (!app) {
    if (from && from.get() != topViewController() && from->isViewLoaded()) from->view()->removeFromSuperview();
    return;
  }
  // A weak reference, so the deferred block does not keep this controller alive; if it has gone,
  // the old view is still removed.
  std::weak_ptr<NavigationController> self = std::static_pointer_cast<NavigationController>(shared_from_this());
  app->runTransition(animated, [self, from, to, animated] {
    auto nav = self.lock();
    // Skips removal when the outgoing controller has become the top again, for example when it was
    // pushed back before the transition ended.
    if (from && from->isViewLoaded() && (!nav || from.get() != nav->topViewController())) {
      from->view()->removeFromSuperview();
    }
    if (from) from->viewDidDisappear(animated);
    to->viewDidAppear(animated);
  });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  FARVIEW_CHECK(controller != nullptr);
  auto from = m_stack.back();
  controller->m_navigationController = this;
  m_stack.push_back(controller);
  transition(from, controller, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  // The root is never popped; the call returns null.
  if (m_stack.size() <= 1) return nullptr;
  auto from = m_stack.back();
  m_stack.pop_back();
  from->view()->endEditing(true);
  transition(from, m_stack.back(), animated);
  // The back link is cleared only after transition, so the outgoing controller still has it during
  // viewWillDisappear.
  from->m_navigationController = nullptr;
  return from;
}

void NavigationController::popToRootViewController(bool animated) {
  if (m_stack.size() <= 1) return;
  auto from = m_stack.back();
  // For a stack A B C D, the links of B, C and D are cleared, and B's and C's views are removed at
  // once with no callbacks; only D goes through transition to A.
  for (std::size_t i = 1; i < m_stack.size(); ++i) m_stack[i]->m_navigationController = nullptr;
  for (std::size_t i = 1; i + 1 < m_stack.size(); ++i) {
    if (m_stack[i]->isViewLoaded()) m_stack[i]->view()->removeFromSuperview();
  }
  m_stack.resize(1);
  transition(from, m_stack.back(), animated);
}

void NavigationController::viewWillAppear(bool animated) {
  if (ViewController* top = topViewController()) top->viewWillAppear(animated);
}
void NavigationController::viewDidAppear(bool animated) {
  if (ViewController* top = topViewController()) top->viewDidAppear(animated);
}
void NavigationController::viewWillDisappear(bool animated) {
  if (ViewController* top = topViewController()) top->viewWillDisappear(animated);
}
void NavigationController::viewDidDisappear(bool animated) {
  if (ViewController* top = topViewController()) top->viewDidDisappear(animated);
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
  ViewController* top = topViewController();
  // With no top controller, rotation is refused; the constructor and the pops always keep the
  // root, though.
  return top ? top->shouldAutorotateToInterfaceOrientation(orientation) : false;
}

void NavigationController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
  if (ViewController* top = topViewController()) top->willRotateToInterfaceOrientation(orientation, duration);
}

void NavigationController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  if (ViewController* top = topViewController()) top->didRotateFromInterfaceOrientation(from);
}

}  // namespace farview::device
