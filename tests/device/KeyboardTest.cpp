/*
 * Drives the simulated on-screen keyboard through a UiFixture: focusing and resigning TextFields,
 * rotating the interface, and tapping drawn keys found by their labels. KeyboardWatch subscribes
 * to the four show and hide notifications. It logs their order into a shared log and keeps each
 * one's KeyboardNotificationInfo, so tests check both the sequence and the frames, duration and
 * curve. Timing depends on ui.driver.settle(): will-show is posted inside the focusing call, while
 * the did notifications and a requested hide come only when the turn is settled.
 */
#include <gtest/gtest.h>

#include <any>

#include "device/tour/LabelledViews.h"
#include "device/ui/Keyboard.h"
#include "device/ui/Screen.h"
#include "device/ui/TextField.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;
using Log = std::vector<std::string>;
namespace names = notification_names;

struct KeyboardWatch {
  // Observers are registered under the shared owner. The handlers capture this and the log by
  // reference, so the watch and the log must stay in place while notifications can still be
  // posted.
  explicit KeyboardWatch(Application& app, Log& log) : owner(std::make_shared<int>(0)) {
    const std::pair<const char*, const char*> all[] = {{names::kKeyboardWillShow, "kb.willShow"},
                                                       {names::kKeyboardDidShow, "kb.didShow"},
                                                       {names::kKeyboardWillHide, "kb.willHide"},
                                                       {names::kKeyboardDidHide, "kb.didHide"}};
    for (auto [name, label] : all) {
      std::string l = label;
      app.notifications().addObserver(owner, name, [this, &log, l](const Notification& n) {
        log.push_back(l);
        infos.push_back(std::any_cast<KeyboardNotificationInfo>(n.userInfo));
      });
    }
  }
  std::shared_ptr<int> owner;
  std::vector<KeyboardNotificationInfo> infos;
};

TEST(Keyboard, NotificationsCarryScreenFramesDurationAndCurve) {
  struct Case {
    const char* name;
    DeviceProfile profile;
    InterfaceOrientation orientation;
    Rect shown;
    Rect hidden;
  };
  const DeviceProfile phone;
  const DeviceProfile pad = test::padProfile();
  // Frames are in screen coordinates: 320 x 480 on the phone and 768 x 1024 on the pad. A shown
  // frame sits against the edge the keyboard rises from, for example 480 - 216 = 264 in phone
  // portrait, or 320 - 162 = 158 in landscape left. A hidden frame lies just past that edge, such
  // as -162 in landscape right.
  for (const Case& c : {Case{"phone portrait", phone, InterfaceOrientation::Portrait, Rect(0, 264, 320, 216), Rect(0, 480, 320, 216)},
                        Case{"phone landscape left", phone, InterfaceOrientation::LandscapeLeft, Rect(158, 0, 162, 480), Rect(320, 0, 162, 480)},
                        Case{"phone landscape right", phone, InterfaceOrientation::LandscapeRight, Rect(0, 0, 162, 480), Rect(-162, 0, 162, 480)},
                        Case{"pad portrait", pad, InterfaceOrientation::Portrait, Rect(0, 760, 768, 264), Rect(0, 1024, 768, 264)},
                        Case{"pad landscape left", pad, InterfaceOrientation::LandscapeLeft, Rect(416, 0, 352, 1024), Rect(768, 0, 352, 1024)}}) {
    UiFixture ui(c.profile);
    ui.driver.rotate(c.orientation);
    Log log;
    KeyboardWatch watch(ui.app, log);
    auto field = View::make<TextField>(Rect(10, 10, 200, 30));
    ui.rootView().addSubview(field);
    field->becomeFirstResponder();
    EXPECT_EQ((Log{"kb.willShow"}), log) << c.name << ": will-show inside the focusing call";
    ui.driver.settle();
    field->resignFirstResponder();
    // Resigning posts nothing at once, so only the two show notifications are logged until the
    // turn settles.
    EXPECT_EQ(2u, log.size()) << c.name << ": the hide waits for the end of the turn";
    ui.driver.settle();
    ASSERT_EQ((Log{"kb.willShow", "kb.didShow", "kb.willHide", "kb.didHide"}), log) << c.name;
    for (std::size_t i = 0; i < 4; ++i) {
      const KeyboardNotificationInfo& info = watch.infos[i];
      // The two show notifications run from the hidden frame to the shown one, and the two hide
      // notifications run back again.
      EXPECT_EQ(i < 2 ? c.hidden : c.shown, info.frameBegin) << c.name << " " << log[i];
      EXPECT_EQ(i < 2 ? c.shown : c.hidden, info.frameEnd) << c.name << " " << log[i];
      EXPECT_EQ(0.25, info.duration) << c.name;
      EXPECT_EQ(AnimationCurve::EaseInOut, info.curve) << c.name;
    }
    // The frame converted into the turned root view lies along its bottom edge.
    const Rect inRoot = ui.rootView().convertRectFrom(c.shown, nullptr);
    EXPECT_NEAR(ui.rootView().bounds().height(), inRoot.maxY(), 1e-9)
        << c.name;
  }
}

TEST(Keyboard, AHardwareKeyboardPostsNothingAndStillTypes) {
  UiFixture ui;
  Log log;
  KeyboardWatch watch(ui.app, log);
  ui.driver.attachHardwareKeyboard(true);
  auto field = View::make<TextField>(Rect(10, 10, 200, 30));
  ui.rootView().addSubview(field);
  ui.driver.tap(*field);
  // With a hardware keyboard attached, focusing posts no notifications and the on-screen type call
  // fails, but hardwareType still reaches the field.
  EXPECT_FALSE(ui.driver.type("x"));  // no on-screen keyboard to type on
  ui.driver.hardwareType("hi");
  field->resignFirstResponder();
  ui.driver.settle();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ("hi", field->textUtf8());
}

TEST(Keyboard, HidingBeforeTheShowEndsStillPairsEveryWillWithItsDid) {
  UiFixture ui;
  Log log;
  KeyboardWatch watch(ui.app, log);
  auto field = View::make<TextField>(Rect(10, 10, 200, 30));
  ui.rootView().addSubview(field);
  field->becomeFirstResponder();
  // Resigning in the same turn as focusing, before any settle, must still post did-show before
  // will-hide.
  field->resignFirstResponder();
  ui.driver.settle();
  EXPECT_EQ((Log{"kb.willShow", "kb.didShow", "kb.willHide", "kb.didHide"}), log);
}

TEST(Keyboard, RotationWithTheKeyboardUp) {
  UiFixture ui;
  ui.root->allowRotation = true;
  // The watch writes into the fixture's own log, so the root's rotation callbacks and the keyboard
  // notifications land in one sequence.
  KeyboardWatch watch(ui.app, ui.log);
  auto field = View::make<TextField>(Rect(10, 10, 200, 30));
  ui.rootView().addSubview(field);
  field->becomeFirstResponder();
  ui.driver.settle();
  ui.log.clear();
  watch.infos.clear();
  ui.driver.rotate(InterfaceOrientation::LandscapeLeft);
  // The keyboard hides and shows again entirely between willRotate and didRotate. infos[0] is the
  // will-hide starting from the portrait shown frame, and infos[2] is the will-show ending at the
  // landscape-left one.
  EXPECT_EQ((Log{"root.willRotate", "kb.willHide", "kb.didHide", "kb.willShow", "kb.didShow", "root.didRotate"}), ui.log);
  ASSERT_EQ(4u, watch.infos.size());
  EXPECT_EQ(Rect(0, 264, 320, 216), watch.infos[0].frameBegin);
  EXPECT_EQ(Rect(158, 0, 162, 480), watch.infos[2].frameEnd);
  EXPECT_TRUE(field->isFirstResponder());
}

// Taps the on-screen key known by `label`, as a person would (through hit testing); false when no
// finger would reach it.
bool tapKey(UiFixture& ui, const std::string& label) {
  // The tap goes to the found point, so a key covered by another view or outside the window is not
  // reached.
  const LabelledTarget key = findLabelled(ui.app.window(), label);
  if (key.status != LabelledTarget::Status::Found) return false;
  ui.driver.tap(key.point);
  return true;
}

// The drawn keys type what their labels say, on the phone and on the pad: shift for one capital, the
// number plane, space, delete and return; a key's label shows in dark ink on its light key; turned to
// landscape, the keys still lie inside the keyboard and type.
TEST(Keyboard, TheDrawnKeysTypeWhatTheirLabelsSay) {
  for (const DeviceProfile& profile : {DeviceProfile::phone(), DeviceProfile::pad()}) {
    SCOPED_TRACE(profile.model);
    UiFixture ui(profile);
    ui.root->allowRotation = true;
    Screen screen(ui.app);
    auto field = View::make<TextField>(Rect(10, 10, 200, 30));
    int returns = 0;
    field->addAction([&](Control&) { ++returns; }, control_events::kEditingDidEndOnExit);
    ui.rootView().addSubview(field);
    ui.driver.tap(*field);
    ui.driver.settle();
    // shift capitalises the next letter, "123" switches to the number plane and "ABC" switches
    // back, and the final delete removes the x.
    for (const char* label : {"shift", "H", "i", "space", "123", "7", "!", "ABC", "x", "delete"}) {
      ASSERT_TRUE(tapKey(ui, label)) << label;
    }
    EXPECT_EQ("Hi 7!", field->textUtf8());
    // After the one capital, the letter keys show lower case again, so no key is labelled "H".
    EXPECT_EQ(LabelledTarget::Status::Missing, findLabelled(ui.app.window(), "H").status) << "shift lasts one letter";

    const RgbaImage image = screen.render();
    const LabelledTarget q = findLabelled(ui.app.window(), "q");
    const Rect key = q.view->convertRectTo(q.view->bounds(), nullptr);
    const double scale = profile.screenScale;
    int ink = 0, ground = 0;
    // The key's frame in window points is multiplied by the screen scale to give the pixel rows
    // and columns of the render.
    for (int y = static_cast<int>(key.minY() * scale); y < static_cast<int>(key.maxY() * scale); ++y) {
      for (int x = static_cast<int>(key.minX() * scale); x < static_cast<int>(key.maxX() * scale); ++x) {
        const uint8_t* p = image.at(x, y);
        ink += p[0] < 90 && p[1] < 90 && p[2] < 90 ? 1 : 0;
        ground += p[0] > 240 && p[1] > 240 && p[2] > 240 ? 1 : 0;
      }
    }
    // Ink pixels have every channel below 90 and face pixels every channel above 240. The ink
    // threshold is 20 square points, which is 80 pixels at scale 2.
    EXPECT_GT(ink, 20 * scale * scale) << "the label's ink";
    EXPECT_GT(ground, ink) << "the key's light face";

    ui.driver.rotate(InterfaceOrientation::LandscapeLeft);
    // The keys' frames are converted to window coordinates as well, so containment is a direct
    // comparison.
    const Rect keyboard = ui.app.keyboard().shownFrame();
    for (const char* label : {"q", "p", "shift", "space", "return"}) {
      const LabelledTarget shown = findLabelled(ui.app.window(), label);
      ASSERT_EQ(LabelledTarget::Status::Found, shown.status) << label;
      const Rect r = shown.view->convertRectTo(shown.view->bounds(), nullptr);
      EXPECT_TRUE(r.minX() >= keyboard.minX() && r.maxX() <= keyboard.maxX() && r.minY() >= keyboard.minY() &&
                  r.maxY() <= keyboard.maxY())
          << label;
    }
    ASSERT_TRUE(tapKey(ui, "q"));
    ASSERT_TRUE(tapKey(ui, "return"));
    EXPECT_EQ("Hi 7!q", field->textUtf8());
    // Return types nothing and fires EditingDidEndOnExit exactly once; only the q was added.
    EXPECT_EQ(1, returns);
  }
}


// The pad's keyboard ends its bottom row with the key that hides it, at the keyboard's bottom right in
// every plane and orientation; a tap on it ends editing (the field resigns, the keyboard hides with its
// notifications) and types nothing. A field that refuses to end editing keeps the keyboard. The phone's
// keyboard has no such key.
TEST(Keyboard, ThePadsHideKeyEndsEditingAndTheKeyboardGoes) {
  {
    // The phone's fixture is scoped so it is gone before the pad's is built.
    UiFixture phone;
    auto field = View::make<TextField>(Rect(10, 10, 200, 30));
    phone.rootView().addSubview(field);
    phone.driver.tap(*field);
    phone.driver.settle();
    ASSERT_TRUE(phone.app.keyboard().isShown());
    EXPECT_EQ(LabelledTarget::Status::Missing, findLabelled(phone.app.window(), "hide keyboard").status);
  }
  UiFixture ui(DeviceProfile::pad());
  ui.root->allowRotation = true;
  Log log;
  KeyboardWatch watch(ui.app, log);
  auto field = View::make<TextField>(Rect(10, 10, 200, 30));
  // The delegate decides whether the field may stop editing. mayEnd refers into the gate, which
  // the shared pointer keeps alive, so the test can change the answer between taps.
  struct EndGate : TextFieldDelegate {
    bool mayEnd = false;
    bool textFieldShouldEndEditing(TextField&) override { return mayEnd; }
  };
  auto gate = std::make_shared<EndGate>();
  bool& mayEnd = gate->mayEnd;
  field->setDelegate(gate);
  ui.rootView().addSubview(field);
  for (InterfaceOrientation orientation : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft}) {
    SCOPED_TRACE(static_cast<int>(orientation));
    ui.driver.rotate(orientation);
    ui.driver.tap(*field);
    ui.driver.settle();
    ASSERT_TRUE(ui.app.keyboard().isShown());
    // The keyboard in the turned root view: its lower right corner is the interface's.
    const Rect keyboard = ui.rootView().convertRectFrom(ui.app.keyboard().shownFrame(), nullptr);
    const Point bottomRight{keyboard.maxX(), keyboard.maxY()};
    // Each pass checks the hide key in the plane now shown, then taps to the next one. The plane
    // before 123, the 123 plane and the #+= plane are each checked, and ABC returns to the first.
    for (const char* plane : {"123", "#+=", "ABC"}) {
      const LabelledTarget hide = findLabelled(ui.app.window(), "hide keyboard");
      ASSERT_EQ(LabelledTarget::Status::Found, hide.status) << plane;
      // Its lower right corner is the keyboard's, less the gap around the keys (6 points).
      const Rect key = hide.view->convertRectTo(hide.view->bounds(), &ui.rootView());
      // 6.5 allows the 6-point gap plus half a point for rounding.
      EXPECT_NEAR(bottomRight.x, key.maxX(), 6.5) << plane;
      EXPECT_NEAR(bottomRight.y, key.maxY(), 6.5) << plane;
      ASSERT_TRUE(tapKey(ui, plane));
    }
    // Refused: the field keeps editing and the keyboard stays.
    log.clear();
    ASSERT_TRUE(tapKey(ui, "hide keyboard"));
    ui.driver.settle();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(ui.app.keyboard().isShown());
    EXPECT_TRUE(log.empty());
    // Once the delegate allows it, the same tap resigns the field, posts only the hide pair and
    // types nothing.
    mayEnd = true;
    ASSERT_TRUE(tapKey(ui, "hide keyboard"));
    ui.driver.settle();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(ui.app.keyboard().isShown());
    EXPECT_EQ((Log{"kb.willHide", "kb.didHide"}), log);
    EXPECT_EQ("", field->textUtf8());
    // Reset so that the next orientation starts again with a field that refuses.
    mayEnd = false;
  }
}

}  // namespace
}  // namespace farview::device
