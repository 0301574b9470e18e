#pragma once
// A device user interface on a virtual clock for tests: the application, its window with a root screen,
// and the input driver.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/gl/RgbaImage.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/ImagePicker.h"
#include "device/ui/InputDriver.h"
#include "device/ui/Touch.h"
#include "device/ui/View.h"
#include "device/ui/ViewController.h"
#include "device/ui/Window.h"

namespace farview::device::test {

// A screen that records its appearance and rotation callbacks and may refuse to turn.
class RecordingController : public ViewController {
 public:
  explicit RecordingController(std::vector<std::string>* log, std::string name = "screen")
      : m_log(log), m_name(std::move(name)) {}
  void viewDidLoad() override { add("didLoad"); }
  void viewWillAppear(bool) override { add("willAppear"); }
  void viewDidAppear(bool) override { add("didAppear"); }
  void viewWillDisappear(bool) override { add("willDisappear"); }
  void viewDidDisappear(bool) override { add("didDisappear"); }
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return allowRotation; }
  void willRotateToInterfaceOrientation(InterfaceOrientation, double) override { add("willRotate"); }
  void didRotateFromInterfaceOrientation(InterfaceOrientation) override { add("didRotate"); }
  void touchesBegan(const TouchSet& touches) override { add("touchesBegan"); }
  bool allowRotation = true;

 private:
  void add(const std::string& what) {
    if (m_log) m_log->push_back(m_name + "." + what);
  }
  std::vector<std::string>* m_log;
  std::string m_name;
};

struct UiFixture {
  explicit UiFixture(DeviceProfile profile = {}) : app(loop, std::move(profile)), driver(app) {
    root = std::make_shared<RecordingController>(&log, "root");
    app.window().setRootViewController(root);
    app.launch();
    driver.settle();
    log.clear();
  }
  View& rootView() { return *root->view(); }

  MainLoop loop{MainLoop::ClockMode::Virtual};
  Application app;
  InputDriver driver;
  std::vector<std::string> log;
  std::shared_ptr<RecordingController> root;
};

inline DeviceProfile padProfile() { return DeviceProfile::pad(); }

// The colour (r, g, b) at a point of `view` in a picture of the screen, `scale` pixels a point.
inline std::array<int, 3> colourAt(const RgbaImage& shot, const View& view, Point at, double scale = 2) {
  const Point p = view.convertPointTo(at, nullptr);
  const uint8_t* c = shot.at(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale));
  return {c[0], c[1], c[2]};
}

// A surface that records its fingers, in screen points, as each phase reaches it.
class TouchPad : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet& touches) override { began.push_back(points(touches)); }
  void touchesMoved(const TouchSet& touches) override { moved.push_back(points(touches)); }
  void touchesEnded(const TouchSet& touches) override { ended.push_back(points(touches)); }
  std::vector<std::vector<Point>> began, moved, ended;

 private:
  static std::vector<Point> points(const TouchSet& touches) {
    std::vector<Point> out;
    for (const auto& touch : touches) out.push_back(touch->locationInView(nullptr));
    return out;
  }
};

// A photo picker's delegate that keeps the picked picture, counts cancels and dismisses the picker.
class PickRecorder : public ImagePickerDelegate {
 public:
  explicit PickRecorder(bool animated = true) : m_animated(animated) {}
  void imagePickerDidFinishPicking(ImagePicker& picker, const ImageRef& image) override {
    picked = image;
    picker.dismissViewController(m_animated);
  }
  void imagePickerDidCancel(ImagePicker& picker) override {
    ++cancelled;
    picker.dismissViewController(false);
  }
  ImageRef picked;
  int cancelled = 0;

 private:
  bool m_animated;
};

}  // namespace farview::device::test
