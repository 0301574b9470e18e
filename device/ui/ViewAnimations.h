#pragma once
// View animations: begin (name, context), duration, curve, delegate, commit. Properties set between
// begin and commit take their final values at once; the delegate's start callback runs on the next turn
// and its stop callback after the duration on the main loop's clock (finished = true), never inside
// commit. Blocks nest: only the outermost commit starts the animation.
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "device/runloop/MainLoop.h"
#include "device/ui/Keyboard.h"

namespace farview::device {

class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationWillStart(const std::string& name, void* context) {}
  virtual void animationDidStop(const std::string& name, bool finished, void* context) {}
};

class ViewAnimations {
 public:
  explicit ViewAnimations(MainLoop& loop) : m_loop(loop) {}

  void begin(const std::string& name, void* context = nullptr);
  void setDuration(double seconds);
  void setCurve(AnimationCurve curve);
  void setDelegate(const std::shared_ptr<AnimationDelegate>& delegate);
  void commit();
  bool isOpen() const { return !m_open.empty(); }
  // The animations committed and not yet stopped.
  int running() const { return *m_running; }

 private:
  struct Block {
    std::string name;
    void* context = nullptr;
    double duration = 0.2;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::weak_ptr<AnimationDelegate> delegate;
  };
  MainLoop& m_loop;
  std::vector<Block> m_open;
  std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

}  // namespace farview::device
