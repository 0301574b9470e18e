/*
 * Shows a content view controller inside a backdrop at panel level, and the application holds the
 * popover while it is visible. presentFromRect builds the backdrop and places the content; a
 * backdrop tap or dismiss goes through close, which removes both and releases the hold.
 */
#include "device/ui/Popover.h"

#include <algorithm>

#include "device/ui/UiThread.h"
#include "device/ui/View.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

Popover::Popover(Application& application, std::shared_ptr<ViewController> content)
    : m_application(application), m_content(std::move(content)) {
  FARVIEW_UI_THREAD();
  FARVIEW_CHECK(m_content != nullptr);
}

Popover::~Popover() {
  if (m_backdrop) m_backdrop->removeFromSuperview();
}

// The popover must be owned by a shared_ptr, since this calls shared_from_this and weak_from_this.
void Popover::presentFromRect(const Rect& rect, View& view, bool animated) {
  FARVIEW_UI_THREAD();
  if (m_visible) return;
  m_visible = true;
  m_application.holdPanel(shared_from_this());
  m_backdrop = View::make<PanelBackdrop>();
  m_backdrop->setBackgroundColor(Color::clear());
  m_backdrop->showIn(m_application, Window::Level::Panel);
  std::weak_ptr<Popover> self = weak_from_this();
  // The handler holds the popover weakly so the backdrop does not keep it alive; the locked
  // pointer keeps it alive through close and the delegate call.
  m_backdrop->setTapHandler([self] {
    auto p = self.lock();
    if (!p || !p->m_visible) return;
    p->close();
    tellWeak(p->m_delegate, [&](PopoverDelegate& d) { d.popoverDidDismiss(*p); });
  });
  // Below the rectangle, kept on the screen.
  const Rect anchor = m_backdrop->convertRectFrom(rect, &view);
  const Rect area = m_backdrop->bounds();
  // The content is centred under the anchor and pulled back inside the backdrop: anchor midX 500,
  // width 320 and area 768 give x 340. The max with 0 keeps the range valid when the content is
  // larger than the area.
  const double x = std::clamp(anchor.midX() - m_contentSize.width / 2, 0.0, std::max(0.0, area.width() - m_contentSize.width));
  const double y = std::clamp(anchor.maxY(), 0.0, std::max(0.0, area.height() - m_contentSize.height));
  auto contentView = m_content->view();
  contentView->setFrame(Rect(x, y, m_contentSize.width, m_contentSize.height));
  m_content->viewWillAppear(animated);
  m_backdrop->addSubview(contentView);
  std::weak_ptr<ViewController> content = m_content;
  m_application.runTransition(animated, [content, animated] {
    if (auto c = content.lock()) c->viewDidAppear(animated);
  });
}

void Popover::dismiss(bool animated) {
  FARVIEW_UI_THREAD();
  if (!m_visible) return;
  // This holds the popover across close, in case releasePanel drops its last other owner.
  auto keep = shared_from_this();
  close();
}

void Popover::close() {
  m_visible = false;
  if (m_content->isViewLoaded()) m_content->view()->removeFromSuperview();
  if (m_backdrop) m_backdrop->removeFromSuperview();
  m_backdrop.reset();
  m_application.releasePanel(this);
}

}  // namespace farview::device
