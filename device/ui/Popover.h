#pragma once
// A popover (pad): a content screen of a given size presented from a rectangle in a view, over a
// backdrop. A person's tap outside it dismisses it and tells the delegate; dismissing from code tells
// nothing.
// Threads: main thread only.

#include <memory>

#include "device/ui/Application.h"
#include "device/ui/PanelBackdrop.h"
#include "device/ui/ViewController.h"

namespace farview::device {

class Popover;

class PopoverDelegate {
 public:
  virtual ~PopoverDelegate() = default;
  virtual void popoverDidDismiss(Popover& popover) {}
};

class Popover : public HeldPanel, public std::enable_shared_from_this<Popover> {
 public:
  Popover(Application& application, std::shared_ptr<ViewController> content);
  ~Popover();

  ViewController& contentViewController() { return *m_content; }
  Size contentSize() const { return m_contentSize; }
  void setContentSize(Size size) { m_contentSize = size; }
  void setDelegate(const std::shared_ptr<PopoverDelegate>& delegate) { m_delegate = delegate; }
  void presentFromRect(const Rect& rect, View& view, bool animated);
  bool isVisible() const { return m_visible; }
  void dismiss(bool animated);

 private:
  void close();

  Application& m_application;
  std::shared_ptr<ViewController> m_content;
  Size m_contentSize{320, 480};
  std::weak_ptr<PopoverDelegate> m_delegate;
  bool m_visible = false;
  std::shared_ptr<PanelBackdrop> m_backdrop;
};

}  // namespace farview::device
