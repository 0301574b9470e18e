#pragma once
// A navigation stack: a bar at the top showing the top screen's navigation item and a back button
// (titled with the previous screen's back item, else its title) that pops; the top screen's view below.
// Push and pop call the will-callbacks inside the call and the did-callbacks after the transition.
// Owns its screens.
// Threads: main thread only.

#include <memory>
#include <vector>

#include "device/ui/NavigationBar.h"
#include "device/ui/ViewController.h"

namespace farview::device {

class NavigationController : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> root);

  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  std::shared_ptr<ViewController> popViewController(bool animated);
  void popToRootViewController(bool animated);
  ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
  NavigationBar& navigationBar() { return *m_bar; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
  void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(InterfaceOrientation from) override;

  void updateBar();

 private:
  void show(ViewController& controller);
  void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool animated);

  std::vector<std::shared_ptr<ViewController>> m_stack;
  std::shared_ptr<NavigationBar> m_bar;
  std::shared_ptr<View> m_content;
};

}  // namespace farview::device
