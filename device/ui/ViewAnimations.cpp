/*
 * Keeps a stack of open animation blocks: begin pushes one, the setters change only the innermost
 * and do nothing when none is open, and commit pops it. Only the commit that empties the stack
 * posts the callbacks, with the outermost block's settings, so inner blocks' settings are dropped.
 */
#include "device/ui/ViewAnimations.h"

#include "device/ui/UiThread.h"

namespace farview::device {

void ViewAnimations::begin(const std::string& name, void* context) {
  FARVIEW_UI_THREAD();
  Block block;
  block.name = name;
  block.context = context;
  m_open.push_back(block);
}

void ViewAnimations::setDuration(double seconds) {
  // A negative duration becomes 0, so the stop callback is posted with no delay.
  if (!m_open.empty()) m_open.back().duration = seconds > 0 ? seconds : 0;
}

void ViewAnimations::setCurve(AnimationCurve curve) {
  if (!m_open.empty()) m_open.back().curve = curve;
}

void ViewAnimations::setDelegate(const std::shared_ptr<AnimationDelegate>& delegate) {
  if (!m_open.empty()) m_open.back().delegate = delegate;
}

void ViewAnimations::commit() {
  FARVIEW_UI_THREAD();
  if (m_open.empty()) return;
  Block block = m_open.back();
  m_open.pop_back();
  if (!m_open.empty()) return;  // nested: the outer block runs the animation
  ++*m_running;
  m_loop.post([block] {
    if (auto d = block.delegate.lock()) d->animationWillStart(block.name, block.context);
  });
  // Weak, so a stop callback running after this object is gone skips the count.
  std::weak_ptr<int> running = m_running;
  m_loop.postDelayed(std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(block.duration)),
                     [block, running] {
                       if (auto r = running.lock()) --*r;
                       if (auto d = block.delegate.lock()) d->animationDidStop(block.name, true, block.context);
                     });
}

}  // namespace farview::device
