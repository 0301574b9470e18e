/*
 * Exercises the device UI layer: navigation pushes and pops, modal presentation and dismissal,
 * rotation, status-bar taps and the photo picker. Each test builds a UiFixture. Its root
 * controller presents screens, and its driver feeds taps, rotations and picks, then finishes
 * pending transitions through settle(). RecordingController appends "name.event" strings to a log,
 * so the order of appearance and rotation callbacks can be compared as whole vectors. Checks made
 * before settle() show what an animated transition has already sent when it starts; checks made
 * after it show its end.
 */
#include <gtest/gtest.h>

#include "device/ui/ImagePicker.h"
#include "device/ui/NavigationController.h"
#include "device/ui/ScrollView.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::RecordingController;
using test::UiFixture;
using Log = std::vector<std::string>;

TEST(Screens, NavigationPushAndBackCallAppearanceAroundTheTransition) {
  UiFixture ui;
  Log log;
  auto first = std::make_shared<RecordingController>(&log, "first");
  first->setTitle("Settings");
  auto nav = std::make_shared<NavigationController>(first);
  ui.root->presentViewController(nav, false);
  ui.driver.settle();
  // The setup's own callbacks are cleared so that only the push's callbacks are compared.
  log.clear();

  auto second = std::make_shared<RecordingController>(&log, "second");
  second->setTitle("Account");
  nav->pushViewController(second, true);
  // An animated push loads the new view and sends both will-callbacks at once; the did-callbacks
  // wait until settle() ends the transition.
  EXPECT_EQ((Log{"second.didLoad", "first.willDisappear", "second.willAppear"}), log) << "inside the push";
  ui.driver.settle();
  EXPECT_EQ((Log{"second.didLoad", "first.willDisappear", "second.willAppear", "first.didDisappear", "second.didAppear"}), log);
  EXPECT_EQ("Account", nav->navigationBar().titleLabel().text());
  ASSERT_NE(nullptr, nav->navigationBar().backButton());
  // The back button carries the previous controller's title ("Settings"), while the bar's title
  // label shows the new top's ("Account").
  EXPECT_EQ("Settings", nav->navigationBar().backButton()->currentTitle());

  log.clear();
  ASSERT_TRUE(ui.driver.tapBack(*nav));
  ui.driver.settle();
  EXPECT_EQ((Log{"second.willDisappear", "first.willAppear", "second.didDisappear", "first.didAppear"}), log);
  EXPECT_EQ(first.get(), nav->topViewController());
  // With one controller left on the stack there is no back button, and the popped view has left
  // the window.
  EXPECT_EQ(nullptr, nav->navigationBar().backButton());
  EXPECT_FALSE(second->view()->window());
}

TEST(Screens, ModalScreensCountAsPresentedUntilTheirDismissalEnds) {
  UiFixture ui;
  auto modal = std::make_shared<RecordingController>(&ui.log, "modal");
  ASSERT_TRUE(ui.root->presentViewController(modal, true));
  EXPECT_EQ((Log{"modal.didLoad", "root.willDisappear", "modal.willAppear"}), ui.log);
  // This second controller has a null log, so it records nothing; the call returns false because
  // the animated presentation has not settled.
  EXPECT_FALSE(ui.root->presentViewController(std::make_shared<RecordingController>(nullptr), false))
      << "refused while the transition runs";
  ui.driver.settle();
  EXPECT_EQ(modal.get(), ui.root->presentedViewController());
  EXPECT_EQ(modal.get(), ui.app.frontmostController());

  // The presented screen covers the presenter for touches.
  ui.log.clear();
  // The tap reaches only the modal screen; root records no touch.
  ui.driver.tap(Point{100, 100});
  EXPECT_EQ((Log{"modal.touchesBegan"}), ui.log);

  ui.log.clear();
  modal->dismissViewController(true);  // forwarded to the presenter
  modal->dismissViewController(true);  // a second dismiss meanwhile does nothing
  EXPECT_EQ((Log{"modal.willDisappear", "root.willAppear"}), ui.log);
  // The screen is still presented during the transition; presentedViewController is cleared only
  // once settle() ends it.
  EXPECT_EQ(modal.get(), ui.root->presentedViewController()) << "still presented during the transition";
  ui.driver.settle();
  EXPECT_EQ((Log{"modal.willDisappear", "root.willAppear", "modal.didDisappear", "root.didAppear"}), ui.log);
  EXPECT_EQ(nullptr, ui.root->presentedViewController());
}

TEST(Screens, RotationAsksTheFrontmostScreenAndARefusalChangesNothing) {
  // The screen in front is presented by the root or by a controller of a view inside the root's screen
  // (as the remote view's controller presents the photo picker); either way it is asked and it turns.
  for (auto [fromChild, allowed] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, false},
                                    std::pair{true, true}}) {
    SCOPED_TRACE(std::string(fromChild ? "from a child" : "from the root") + (allowed ? ", allowed" : ", refused"));
    UiFixture ui;
    Log log;
    auto first = std::make_shared<RecordingController>(&log, "top");
    first->allowRotation = allowed;
    auto nav = std::make_shared<NavigationController>(first);
    ui.root->allowRotation = true;  // the root says yes, but the navigation stack's top decides
    auto child = std::make_shared<RecordingController>(nullptr);
    ui.rootView().addSubview(child->view());
    (fromChild ? *child : static_cast<ViewController&>(*ui.root)).presentViewController(nav, false);
    ui.driver.settle();
    EXPECT_EQ(nav.get(), ui.app.frontmostController());
    // The observers get `owner` as their owner; it lives until the end of this loop pass, and the
    // lambdas capture `told` and `frames` by reference.
    auto owner = std::make_shared<int>(0);
    std::vector<InterfaceOrientation> told;
    ui.app.addOrientationObserver(owner, [&](InterfaceOrientation o) { told.push_back(o); });
    int frames = 0;
    nav->view()->addFrameObserver(owner, [&](View&) { ++frames; });
    ui.log.clear();
    log.clear();
    ui.driver.rotate(InterfaceOrientation::LandscapeRight);
    // A refusal leaves everything as it was: portrait orientation, no callback in either log, no
    // orientation notice, no frame change, and the 320x460 size.
    if (!allowed) {
      EXPECT_EQ(InterfaceOrientation::Portrait, ui.app.statusBarOrientation());
      EXPECT_TRUE(ui.log.empty() && log.empty() && told.empty());
      EXPECT_EQ(0, frames);
      EXPECT_EQ((Size{320, 460}), nav->view()->bounds().size);
    } else {
      EXPECT_EQ(InterfaceOrientation::LandscapeRight, ui.app.statusBarOrientation());
      EXPECT_EQ((Log{"root.willRotate", "root.didRotate"}), ui.log);
      EXPECT_EQ((Log{"top.willRotate", "top.didRotate"}), log);
      EXPECT_EQ((std::vector<InterfaceOrientation>{InterfaceOrientation::LandscapeRight}), told);
      EXPECT_GE(frames, 1);
      // 320x460 turns into 480x300: the old height plus 20 becomes the width, and the old width
      // minus 20 becomes the height, the same rule checked for the pad at the end of the file.
      EXPECT_EQ((Size{480, 300}), nav->view()->bounds().size);
      // The top controller's view fills the navigation view below the bar, so its height is the
      // nav view's 300 minus the bar's height.
      EXPECT_EQ((Size{480, 300 - NavigationBar::kHeight}), first->view()->bounds().size) << "autoresized";
      EXPECT_EQ(InterfaceOrientation::LandscapeRight, first->interfaceOrientation());
    }
  }
}

// The scroll view sits under the modal; while the modal is frontmost the status-bar tap leaves its
// offset of 5, and after the dismissal the same tap scrolls it back to 0.
TEST(Screens, TheStatusBarTapLooksAtTheFrontmostScreenOnly) {
  UiFixture ui;
  auto below = View::make<ScrollView>(Rect(0, 0, 100, 100));
  below->setContentOffset(Point{0, 5});
  ui.rootView().addSubview(below);
  auto modal = std::make_shared<RecordingController>(nullptr);
  ui.root->presentViewController(modal, false);
  ui.driver.settle();
  ui.driver.tapStatusBar();
  EXPECT_EQ(5, below->contentOffset().y);
  modal->dismissViewController(false);
  ui.driver.settle();
  ui.driver.tapStatusBar();
  EXPECT_EQ(0, below->contentOffset().y);
}

TEST(Screens, ThePhotoPickerIsModalAndStaysUntilItsDelegateDismissesIt) {
  UiFixture ui;
  // The default profile reports a camera source.
  EXPECT_TRUE(ImagePicker::isSourceAvailable(ImagePickerSource::Camera, ui.app.profile()));
  // On the pad profile, the camera source is never reported as available when the profile has no
  // camera.
  EXPECT_FALSE(ImagePicker::isSourceAvailable(ImagePickerSource::Camera, test::padProfile()) &&
               !test::padProfile().hasCamera);
  auto delegate = std::make_shared<test::PickRecorder>();
  // With no picker in front, pickPhoto returns false.
  EXPECT_FALSE(ui.driver.pickPhoto(nullptr)) << "no picker in front";
  // The first pass picks a photo and the second cancels; both share one delegate, so it ends with
  // one cancel counted.
  for (bool pick : {true, false}) {
    auto picker = std::make_shared<ImagePicker>();
    picker->setDelegate(delegate);
    ASSERT_TRUE(ui.root->presentViewController(picker, true));
    ui.driver.settle();
    RgbaImage pixels(4, 2);
    // A 4x2 image at scale 1 turned Right; the delegate must receive this same ImageRef with its
    // orientation kept.
    ImageRef photo = Image::fromRgba(pixels, 1, Image::Orientation::Right);
    ASSERT_TRUE(pick ? ui.driver.pickPhoto(photo) : ui.driver.cancelPhotoPicker());
    ui.driver.settle();
    // After a pick and after a cancel alike, the picker is no longer presented once settled.
    EXPECT_EQ(nullptr, ui.root->presentedViewController());
    if (pick) {
      ASSERT_EQ(photo, delegate->picked);
      EXPECT_EQ(Image::Orientation::Right, delegate->picked->orientation());
    }
  }
  EXPECT_EQ(1, delegate->cancelled);
}

TEST(Screens, ThePhotoPickerTurnsWithThePadAndStaysUprightOnAPhone) {
  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "pad" : "phone");
    // DeviceProfile{} gives the phone; test::padProfile() gives the pad.
    UiFixture ui(pad ? test::padProfile() : DeviceProfile{});
    ui.root->allowRotation = true;
    auto picker = std::make_shared<ImagePicker>();
    ASSERT_TRUE(ui.root->presentViewController(picker, false));
    ui.driver.settle();
    const Size upright = picker->view()->bounds().size;
    ui.driver.rotate(InterfaceOrientation::LandscapeLeft);
    ui.driver.settle();
    EXPECT_EQ(pad ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait, ui.app.statusBarOrientation());
    // On the pad, an upright size of 320x460 would become 480x300, the same +20/-20 swap as above;
    // on the phone the picker keeps its upright size and the status bar stays portrait even though
    // the root allows rotation.
    EXPECT_EQ(pad ? (Size{upright.height + 20, upright.width - 20}) : upright, picker->view()->bounds().size);
  }
}

}  // namespace
}  // namespace farview::device
