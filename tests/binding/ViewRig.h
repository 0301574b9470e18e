#pragma once
// What the TesseraView tests share: the process-wide platform on a virtual-clock main loop (with or
// without OpenGL ES 2, over the bundle a test gives; its HTTPS trusts the test CA), the device's user
// interface around a TesseraView (application, input driver, screen), a controller of the engine whose
// touch handler is the binding's, and the session peer's picture scripts made from ffmpeg's H.264.
// Threads: the test thread is the main thread and runs the virtual main loop; the session's threads
// call the recorded hooks.

#include <json/value.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "binding/PlatformiOS.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraView.h"
#include "binding/TouchHandleriOS.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/InputDriver.h"
#include "device/ui/Screen.h"
#include "device/ui/ViewController.h"
#include "engine/view/Controller.h"
#include "tests/support/Media.h"

namespace farview::test {

// The virtual-clock main loop of the process-wide platform.
device::MainLoop& viewLoop();
// Configures and makes the process-wide platform (first call only): the view loop, a private data
// folder, the test CA, OpenGL ES 2 when `gles2`, the bundle `bundle` (empty: resources/). Null when the
// platform was made before (the test must then run on its own, as ctest runs it).
Tessera::PlatformiOS* viewPlatform(bool gles2, const std::filesystem::path& bundle = {});

// An engine controller whose touch handler is the binding's for a TesseraView's core (the engine's own
// for another view core).
class TestController : public Tessera::Controller {
 public:
  explicit TestController(Tessera::Platform& platform) : Controller(&platform), m_platform(platform) {}
  ~TestController() override { detachAll(); }
  // Drives `view`, showing `page`.
  void show(TesseraView& view, TesseraPageInfo& page);
  // The handler while a view is set.
  Tessera::TouchHandleriOS* touchHandler() const { return m_handler; }

 protected:
  Tessera::TouchHandler* createTouchHandler(Tessera::View& view, Tessera::GestureResponder& responder) override;
  void onAssignedPageInfo(Tessera::PageInfo&) override {}
  void onUnassigningPageInfo(Tessera::PageInfo&) override {}
  void onAssignedView(Tessera::View&) override {}
  void onUnassigningView(Tessera::View&) override { m_handler = nullptr; }
  void onAssignedConnection(Tessera::Connection&) override {}
  void onUnassigningConnection(Tessera::Connection&) override {}
  void onSessionStarting() override {}
  void onSessionStopped() override {}
  bool shouldSendClick(int, int) override { return true; }

 private:
  Tessera::Platform& m_platform;
  Tessera::TouchHandleriOS* m_handler = nullptr;  // owned by the controller
};

// The phone's user interface on the view loop with `view` as the root screen's view (application frame
// 0, 20, 320, 460 on the default phone).
struct ViewStage {
  explicit ViewStage(const std::shared_ptr<TesseraView>& view);
  ~ViewStage();
  // One display-link refresh (1/60 s of virtual time), with what falls due.
  void tick() { driver.wait(1.0 / 60); }
  // The screen's colour at a point of the view (straight RGB), of the screen now or of a shot of it.
  std::array<int, 3> colourAt(double viewX, double viewY);
  std::array<int, 3> colourAt(const device::RgbaImage& shot, double viewX, double viewY);

  device::Application app;
  device::InputDriver driver;
  device::Screen screen;
  std::shared_ptr<device::ViewController> root;
  std::shared_ptr<TesseraView> view;
};

// The page shows a 160 x 120 picture from the view's top-left corner at two points a pixel: picture
// pixel (x, y) at view point (2x, 2y); the view's 320 x 460 points show 160 x 230 host pixels.
void showWholePicture(TesseraPageInfo& page);

// One picture message of the session peer: the H.264 unit with its length prefix, a source rectangle
// and a destination of width x height at (0, 0).
Json::Value pictureMessage(const Bytes& unit, int topWindow, int width, int height);
Json::Value scriptStep(const char* name, const Json::Value& value);
// Waits for the client to have sent `count` commands (the session start sends one).
Json::Value waitForCommands(int count);

// A stream of 160 x `height` pictures (120 unless given): picture n has luma top[n] in its top half and
// bottom[n] in its bottom half (grey). Made by ffmpeg, cached under `name`.
struct TwoToneStream {
  std::vector<int> top;
  std::vector<int> bottom;
  std::vector<std::vector<Bytes>> pictures;  // the NAL units of each picture (the first with its parameter sets)
  int height = 120;
};
TwoToneStream twoToneStream(const std::string& name, const std::vector<int>& top, const std::vector<int>& bottom,
                            int height = 120);
// The script that sends picture 0 at once and each next one after one more command of the client
// ("next"): picture n goes once the client sent n + 1 + `commandsBefore` commands.
Json::Value pacedPictures(const TwoToneStream& stream, int commandsBefore = 1);
// The RGB of a grey luma under ITU-R BT.601.
int greyOf(int luma);
// Whether the colour is the grey of `luma`, give or take the codec's and the scaling's rounding.
bool isGrey(const std::array<int, 3>& colour, int luma);

}  // namespace farview::test
