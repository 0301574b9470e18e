#pragma once
// A screen: its view (made on first access, then viewDidLoad once), appearance callbacks, title and
// navigation item, rotation questions, and modal presentation. The will-callbacks run inside push, pop,
// present and dismiss; the did-callbacks after the transition, never inside the call. A dismissed
// screen counts as presented until its transition ends; a second dismiss meanwhile does nothing.
// Owns its view and the controller it presents; its presenter and navigation controller are not owned.
// Threads: main thread only (asserted).

#include <functional>
#include <memory>
#include <string>

#include "device/ui/InterfaceOrientation.h"
#include "device/ui/NavigationItem.h"
#include "device/ui/Responder.h"

namespace farview::device {

class Application;
class NavigationController;
class View;

class ViewController : public Responder {
 public:
  ViewController();
  ~ViewController() override;

  // The view, loaded on first access.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return m_view != nullptr; }
  virtual void setView(std::shared_ptr<View> view);
  // Makes the view when it is first needed; the default is a plain view.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}

  const std::string& title() const { return m_title; }
  void setTitle(const std::string& title);
  NavigationItem& navigationItem() { return m_navigationItem; }

  // Rotation: asked when the device turns while this screen is in front (default: portrait only).
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
  }
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {}
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) {}
  InterfaceOrientation interfaceOrientation() const;

  // Modal screens. Presenting while a transition runs, or from a screen that already presents one, is
  // refused with a log line. Dismissing from the presented screen is forwarded to its presenter.
  bool presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion = {});
  void dismissViewController(bool animated, std::function<void()> completion = {});
  ViewController* presentedViewController() const { return m_presented.get(); }
  ViewController* presentingViewController() const { return m_presenting; }
  NavigationController* navigationController() const { return m_navigationController; }

  Application* application() const;
  Responder* nextResponder() const override;
  Window* responderWindow() const override;

 protected:
  friend class NavigationController;
  friend class Window;
  friend class Application;
  // Whether this controller's screen is in a window (root, presented or in a navigation stack).
  NavigationController* m_navigationController = nullptr;  // owns this controller while it is stacked
  Application* m_application = nullptr;                    // set when it becomes a screen of the window

 private:
  std::shared_ptr<View> m_view;
  std::string m_title;
  NavigationItem m_navigationItem;
  std::shared_ptr<ViewController> m_presented;
  ViewController* m_presenting = nullptr;  // owns this controller while it is presented
  bool m_dismissing = false;
  bool m_viewLoading = false;
};

}  // namespace farview::device
