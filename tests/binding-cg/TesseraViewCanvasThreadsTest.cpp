// The canvas path's refresh from the decoder thread while the main thread draws, stops rendering and
// lets the view go: refresh reads only atomics and posts its redraw with a weak reference, so nothing
// of the view is touched off the main thread once the hook has let go of it.

#include "binding/TesseraView.h"

#include <gtest/gtest.h>

#include <mutex>

#include "binding/TesseraPageInfo.h"
#include "engine/session/client.h"
#include "tests/binding/ControllerRig.h"
#include "tests/binding/ViewRig.h"
#include "tests/support/hooks/HookRecorder.h"

namespace farview::test {
namespace {

using device::Rect;

TEST(TesseraViewCanvasThreads, DecoderRefreshesWhileTheMainThreadStopsRenderingAndLetsTheViewGo) {
  Tessera::PlatformiOS* platform = viewPlatform(false);
  if (platform == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
  HookRecorder::instance().clear();
  // Twelve pictures in a row, as fast as the decoder goes.
  const TwoToneStream stream = twoToneStream("tessera-view-threads.h264", std::vector<int>(12, 80),
                                             std::vector<int>(12, 180));
  Json::Value pictures(Json::arrayValue);
  for (const auto& picture : stream.pictures) {
    for (const Bytes& unit : picture) pictures.append(pictureMessage(unit, 1, 160, 120));
  }
  Json::Value script(Json::arrayValue);
  script.append(scriptStep("send_many", pictures));
  UrlTestPlatform sessionPlatform;
  ControllerRig rig(sessionPlatform, script);

  // The hook's view, as the view controller's hooks hold it: taken away under the lock.
  std::mutex mutex;
  TesseraView* target = nullptr;
  HookRecorder::instance().onCall = [&](const HookCall& call) {
    if (call.kind != HookCall::RefreshView) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (target != nullptr) target->refresh();
  };

  auto view = TesseraView::create(Rect(0, 0, 320, 460));
  auto stage = std::make_unique<ViewStage>(view);
  auto page = TesseraPageInfo::pageInfo();
  TestController controller(*platform);
  controller.show(*view, *page);
  {
    std::lock_guard<std::mutex> lock(mutex);
    target = view.get();
  }
  controller.setConnection(&rig.connection());
  ASSERT_TRUE(client_is_running(rig.connection().getClient()));

  // Draw while pictures come, then stop, let go of the view and turn the loop while more come.
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, 3, std::chrono::seconds(30)));
  for (int turn = 0; turn < 5; ++turn) stage->driver.wait(device::InputDriver::kStepSeconds);
  view->stopRender();
  {
    std::lock_guard<std::mutex> lock(mutex);
    target = nullptr;
  }
  controller.setView(nullptr);
  stage.reset();
  view.reset();
  // Redraws posted before the view went find it gone.
  for (int turn = 0; turn < 5; ++turn) viewLoop().advance(std::chrono::milliseconds(50));
  EXPECT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, 12, std::chrono::seconds(30)));
  // The session's last hook has run before the hook's state goes.
  controller.setConnection(nullptr);
  EXPECT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1, std::chrono::seconds(30)));
  HookRecorder::instance().clear();
}

}  // namespace
}  // namespace farview::test
