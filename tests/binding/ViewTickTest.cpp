// The view core's display tick with a real session: pictures decoded from H.264 by the session
// client, drawn by the OpenGL ES 2 renderer on the headless context, reported displayed to the session
// peer, and the remote top window reported to the binding.

#include "engine/view/View.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/client.h"
#include "engine/view/Controller.h"
#include "engine/view/PageInfo.h"
#include "engine/view/TouchHandler.h"
#include "tests/binding/ControllerRig.h"
#include "tests/binding/ViewRig.h"
#include "tests/support/Media.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"
#include "tests/support/gl/RendererHarness.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::HookCall;
using farview::test::HookRecorder;
using farview::test::pictureMessage;
using farview::test::scriptStep;
using farview::test::waitForCommands;

// The renderer, counting the pictures it is given to upload.
class CountingRenderer : public Tessera::ES2Renderer {
 public:
  CountingRenderer(Tessera::Platform* platform, const Tessera::GLRendererInitData& data) : ES2Renderer(platform, data) {}
  bool drawFrame(const Tessera::FramePlanes* planes) override {
    if (planes != nullptr) ++uploads;
    return ES2Renderer::drawFrame(planes);
  }
  int uploads = 0;
};

class TickView : public Tessera::View {
 public:
  explicit TickView(Tessera::Platform* platform) : View(platform) {}
  ~TickView() override {
    if (hasRenderer()) destroyRenderer();
  }
  float width() override { return 80; }
  float height() override { return 60; }
  void resetSurface() override { ++resets; }
  bool showBackground() override { return false; }
  void hideBackground() override {}
  void retainPageInfo(Tessera::PageInfo*) override {}
  void releasePageInfo(Tessera::PageInfo*) override {}
  int resets = 0;
};

TEST(ViewTick, AResetAskedForBeforeATickWithoutASessionIsStillConsumed) {
  std::string error;
  auto harness = farview::test::RendererHarness::create(160, 120, &error);
  ASSERT_NE(harness, nullptr) << error;
  TickView view(&harness->platform);
  view.setRenderer(new CountingRenderer(&harness->platform, harness->data), 0);
  view.setResetFlag(true);
  EXPECT_FALSE(view.invokeRenderer());  // no controller, so no session client
  EXPECT_EQ(view.resets, 1);
  EXPECT_FALSE(view.resetFlag());
  EXPECT_FALSE(view.invokeRenderer());
  EXPECT_EQ(view.resets, 1);
}

TEST(ViewTick, EachPictureUploadsAndIsReportedOnceAndTheTopWindowOncePerChange) {
  HookRecorder::instance().clear();
  // Three pictures: the key picture (number 0) and two more; top windows 3, 3 and 5.
  const auto units = farview::test::annexBNalUnits(farview::test::readFile(farview::test::mediaFile(
      "view-tick.h264", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 -profile:v baseline "
                        "-bf 0 -threads 1 -x264-params sliced-threads=0 -f h264")));
  std::vector<farview::test::Bytes> slices, first;
  for (const auto& unit : units) {
    const int type = unit[0] & 0x1F;
    if (slices.empty()) first.push_back(unit);
    if (type == 1 || type == 5) slices.push_back(unit);
  }
  ASSERT_GE(slices.size(), 3u);
  Json::Value keyPicture(Json::arrayValue);
  for (const auto& unit : first) keyPicture.append(pictureMessage(unit, 3, 160, 120));
  Json::Value script(Json::arrayValue);
  script.append(scriptStep("send_many", keyPicture));
  script.append(waitForCommands(2));
  script.append(scriptStep("send", pictureMessage(slices[1], 3, 160, 120)));
  script.append(waitForCommands(3));
  script.append(scriptStep("send", pictureMessage(slices[2], 5, 160, 120)));

  // The rig's device platform probes OpenGL ES with no context current: it comes before the harness.
  farview::test::UrlTestPlatform platform;
  farview::test::ControllerRig rig(platform, script);
  std::string error;
  auto harness = farview::test::RendererHarness::create(160, 120, &error);
  ASSERT_NE(harness, nullptr) << error;
  TickView view(&platform);
  auto* renderer = new CountingRenderer(&platform, harness->data);
  view.setRenderer(renderer, 0);
  Tessera::PageInfo page(Tessera::Platform::ORIENTATION_PORTRAIT);
  farview::test::TestController controller(platform);
  controller.setView(&view);
  controller.setPageInfo(&page);
  controller.setConnection(&rig.connection());
  const ClientHandle client = rig.connection().getClient();
  ASSERT_TRUE(client_is_running(client));

  // Ticks until the renderer was given n pictures in all: a tick at every check, and the decoder's
  // refresh (a recorded hook) asks for the next check at once.
  auto tickUntilUploads = [&](int n) {
    farview::test::waitUntil(
        [&] {
          if (renderer->uploads < n) view.invokeRenderer();
          return renderer->uploads >= n;
        },
        std::chrono::seconds(20));
    return renderer->uploads == n;
  };
  auto topWindows = [] {
    std::vector<int> out;
    for (const HookCall& call : HookRecorder::instance().calls(HookCall::TopWindowChanged)) out.push_back(call.a);
    return out;
  };

  ASSERT_TRUE(tickUntilUploads(1));
  EXPECT_EQ(client_frame_count(client), 0);  // the decoder's first picture shows
  for (int i = 0; i < 3; ++i) view.invokeRenderer();
  EXPECT_EQ(renderer->uploads, 1);  // the same picture again is drawn from the textures
  EXPECT_EQ(topWindows(), std::vector<int>{3});

  client_command(client, "next");
  ASSERT_TRUE(tickUntilUploads(2));
  EXPECT_EQ(client_frame_count(client), 1);
  EXPECT_EQ(topWindows(), std::vector<int>{3});  // unchanged: not reported again

  client_command(client, "next");
  ASSERT_TRUE(tickUntilUploads(3));
  view.invokeRenderer();
  EXPECT_EQ(topWindows(), (std::vector<int>{3, 5}));

  // Each picture was reported displayed exactly once.
  const farview::test::PeerProcess& peer = rig.sessionPeer();
  EXPECT_FALSE(peer.waitForMessage("f", 2).isNull());
  client_command(client, "done");
  EXPECT_FALSE(peer.waitFor([](const Json::Value& e) { return e["event"] == "message" && e["text"] == "done"; }).isNull());
  size_t reports = 0;
  for (const Json::Value& message : peer.events("message")) reports += message["type"] == "f";
  EXPECT_EQ(reports, 3u);

  controller.detachAll();
}

}  // namespace
