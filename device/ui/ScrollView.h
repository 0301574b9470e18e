#pragma once
// A view whose bounds origin is its content offset: content size, content offset (never clamped when
// set), a delegate, and the scrolls-to-top flag the status-bar tap looks at. Headless: a drag moves the
// content by the finger's movement, without momentum or bounce.
// Threads: main thread only.

#include <memory>

#include "device/ui/View.h"

namespace farview::device {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) { return true; }
  virtual void scrollViewDidScroll(ScrollView& scrollView) {}
};

class ScrollView : public View {
 public:
  explicit ScrollView(Rect frame = {});

  Size contentSize() const { return m_contentSize; }
  void setContentSize(Size size) { m_contentSize = size; }
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset);
  bool scrollsToTop() const { return m_scrollsToTop; }
  void setScrollsToTop(bool on) { m_scrollsToTop = on; }
  bool isScrollEnabled() const { return m_scrollEnabled; }
  void setScrollEnabled(bool on) { m_scrollEnabled = on; }
  void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { m_delegate = delegate; }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
  // The delegate's answer (absent: yes).
  bool shouldScrollToTop();

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 private:
  Size m_contentSize;
  bool m_scrollsToTop = true;
  bool m_scrollEnabled = true;
  std::weak_ptr<ScrollViewDelegate> m_delegate;
};

}  // namespace farview::device
