#include "tests/binding/ViewRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "binding/ViewiOS.h"
#include "device/ui/Window.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {

device::MainLoop& viewLoop() {
  static device::MainLoop loop(device::MainLoop::ClockMode::Virtual);
  return loop;
}

Tessera::PlatformiOS* viewPlatform(bool gles2, const std::filesystem::path& bundle) {
  static ScratchDir folder;
  static Tessera::PlatformiOS* const platform = [&]() -> Tessera::PlatformiOS* {
    if (Tessera::PlatformiOS::instanceMade()) return nullptr;
    Tessera::PlatformiOS::Settings settings;
    settings.dataRoot = folder.path();
    settings.mainLoop = &viewLoop();
    settings.caFile = testCertificates().caCert;
    settings.gles2 = gles2;
    settings.bundleFolder = bundle;
    Tessera::PlatformiOS::configure(settings);
    return &Tessera::PlatformiOS::instance();
  }();
  return platform;
}

void TestController::show(TesseraView& view, TesseraPageInfo& page) {
  setView(&view.cppView());
  setPageInfo(&page.cppPageInfo());
}

Tessera::TouchHandler* TestController::createTouchHandler(Tessera::View& view, Tessera::GestureResponder& responder) {
  auto* core = dynamic_cast<Tessera::ViewiOS*>(&view);
  if (core == nullptr) return new Tessera::TouchHandler(m_platform, responder);
  m_handler = new Tessera::TouchHandleriOS(m_platform, *core->view(), responder);
  return m_handler;
}

void showWholePicture(TesseraPageInfo& page) {
  page.setSrcX(0);
  page.setSrcY(0);
  page.setSrcWidth(160);
  page.setSrcHeight(230);
  page.setScale(2);
  page.setClientOffsetX(0);
  page.setClientOffsetY(0);
}

ViewStage::ViewStage(const std::shared_ptr<TesseraView>& view)
    : app(viewLoop(), device::DeviceProfile{}), driver(app), screen(app), view(view) {
  root = std::make_shared<device::ViewController>();
  root->setView(view);
  app.window().setRootViewController(root);
  app.launch();
  driver.settle();
}

ViewStage::~ViewStage() {
  // The view's own loop turns go with it; what is posted for it finds it gone.
  app.window().setRootViewController(nullptr);
}

std::array<int, 3> ViewStage::colourAt(double viewX, double viewY) { return colourAt(screen.render(), viewX, viewY); }

std::array<int, 3> ViewStage::colourAt(const device::RgbaImage& shot, double viewX, double viewY) {
  const device::Point at = view->convertPointTo(device::Point{viewX, viewY}, nullptr);
  const double scale = app.screenScale();
  const uint8_t* pixel = shot.at(static_cast<int>(at.x * scale), static_cast<int>(at.y * scale));
  return {pixel[0], pixel[1], pixel[2]};
}

Json::Value pictureMessage(const Bytes& unit, int topWindow, int width, int height) {
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : withLengthPrefix(unit)) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  const int type = unit[0] & 0x1F;
  Json::Value message;
  message["kind"] = "picture";
  message["key"] = type == 5 || type == 7 || type == 8;
  message["top_window"] = topWindow;
  for (const char* field : {"src_width", "dest_width"}) message[field] = width;
  for (const char* field : {"src_height", "dest_height"}) message[field] = height;
  message["hex"] = hex;
  return message;
}

Json::Value scriptStep(const char* name, const Json::Value& value) {
  Json::Value out;
  out[name] = value;
  return out;
}

Json::Value waitForCommands(int count) {
  Json::Value want;
  want["type"] = "c";
  want["count"] = count;
  Json::Value out = scriptStep("wait_for", want);
  out["timeout"] = 30;
  return out;
}

TwoToneStream twoToneStream(const std::string& name, const std::vector<int>& top, const std::vector<int>& bottom,
                            int height) {
  TwoToneStream stream{top, bottom, {}, height};
  // lum = picture N's level for its half: nested choices by N, the half stored in register 0.
  std::string levels = "0";
  for (size_t n = top.size(); n-- > 0;) {
    levels = "if(eq(N," + std::to_string(n) + "),if(ld(0)," + std::to_string(bottom[n]) + "," +
             std::to_string(top[n]) + ")," + levels + ")";
  }
  const std::string filter = "nullsrc=s=160x" + std::to_string(height) + ":r=25,format=yuv420p,geq=lum='st(0,gte(Y," +
                             std::to_string(height / 2) + "))*0+" + levels + "':cb=128:cr=128";
  const auto units = annexBNalUnits(readFile(mediaFile(
      name, "-f lavfi -i \"" + filter + "\" -frames:v " + std::to_string(top.size()) +
                " -c:v libx264 -profile:v baseline -bf 0 -threads 1 -x264-params sliced-threads=0 -f h264")));
  std::vector<Bytes> current;
  for (const Bytes& unit : units) {
    current.push_back(unit);
    const int type = unit[0] & 0x1F;
    if (type == 1 || type == 5) {
      stream.pictures.push_back(current);
      current.clear();
    }
  }
  EXPECT_EQ(stream.pictures.size(), top.size());
  return stream;
}

Json::Value pacedPictures(const TwoToneStream& stream, int commandsBefore) {
  Json::Value script(Json::arrayValue);
  for (size_t n = 0; n < stream.pictures.size(); ++n) {
    if (n > 0) script.append(waitForCommands(static_cast<int>(n) + commandsBefore));
    Json::Value messages(Json::arrayValue);
    for (const Bytes& unit : stream.pictures[n]) messages.append(pictureMessage(unit, 1, 160, stream.height));
    script.append(scriptStep("send_many", messages));
  }
  return script;
}

int greyOf(int luma) { return static_cast<int>(std::lround(std::clamp(1.164383 * (luma - 16.0), 0.0, 255.0))); }

bool isGrey(const std::array<int, 3>& colour, int luma) {
  const int want = greyOf(luma);
  for (int c = 0; c < 3; ++c) {
    if (std::abs(colour[c] - want) > 12) return false;
  }
  return true;
}

}  // namespace farview::test
