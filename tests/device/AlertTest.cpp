/*
 * Tests the device's alert views, action sheets and popovers through the UI fixture's input
 * driver. One recorder serves as delegate for all three kinds and appends each click and dismissal
 * callback to a log, and most tests compare that log with the expected order. The alert tests
 * check taps that win over a shown keyboard, dismissal from code, how stacked alerts give way to
 * each other, and how long text wraps and scrolls. The sheet and popover tests check controls
 * hosted in a sheet and popovers closed by a tap or by code. Helpers find an alert's labels and
 * scroll view and count near-white pixels in a rendered screen.
 */
#include <gtest/gtest.h>

#include "device/canvas/TextLayout.h"
#include "device/ui/ActionSheet.h"
#include "device/ui/AlertView.h"
#include "device/ui/Label.h"
#include "device/ui/Popover.h"
#include "device/ui/Screen.h"
#include "device/ui/ScrollView.h"
#include "device/ui/TextField.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;
using Log = std::vector<std::string>;

// Holds only a reference to the log, so the log must outlive the recorder. Alert entries start
// with the alert's message, which tells stacked alerts apart in one log.
class AlertRecorder : public AlertViewDelegate, public ActionSheetDelegate, public PopoverDelegate {
 public:
  explicit AlertRecorder(Log& log) : m_log(log) {}
  void alertViewClickedButtonAtIndex(AlertView& a, int i) override { m_log.push_back(a.message() + " clicked " + std::to_string(i)); }
  void alertViewDidDismissWithButtonIndex(AlertView& a, int i) override {
    // Adds " visible" when the alert still reports itself visible at this callback. No expectation
    // below includes it, so the tests require the alert to be hidden by then.
    m_log.push_back(a.message() + " dismissed " + std::to_string(i) + (a.isVisible() ? " visible" : ""));
  }
  void actionSheetClickedButtonAtIndex(ActionSheet&, int i) override { m_log.push_back("sheet clicked " + std::to_string(i)); }
  void actionSheetDidDismissWithButtonIndex(ActionSheet&, int i) override { m_log.push_back("sheet dismissed " + std::to_string(i)); }
  void popoverDidDismiss(Popover&) override { m_log.push_back("popover dismissed"); }

 private:
  Log& m_log;
};

TEST(Alerts, AnAlertAndASheetTakeTheTapsOverTheKeyboard) {
  UiFixture ui;
  Log log;
  auto delegate = std::make_shared<AlertRecorder>(log);
  auto field = View::make<TextField>(Rect(10, 10, 200, 30));
  ui.rootView().addSubview(field);
  // The keyboard is shown first so the taps below must reach the alert and the sheet instead of
  // the keyboard.
  field->becomeFirstResponder();
  ui.driver.settle();
  ASSERT_TRUE(ui.app.keyboard().isShown());

  auto alert = std::make_shared<AlertView>(ui.app, "Title", "m", delegate, "Cancel",
                                           std::vector<std::string>{"Retry", "Open", "Later"});
  alert->show();
  // Index 3 is "Later": the cancel button takes index 0, then "Retry" 1, "Open" 2 and "Later" 3.
  ASSERT_TRUE(ui.driver.tapAlertButton(3));
  auto sheet = std::make_shared<ActionSheet>(ui.app, "Sheet", delegate,
                                             std::vector<std::string>{"One", "Two", "Three", "Cancel"}, 3);
  sheet->showInView(ui.rootView());
  ASSERT_TRUE(ui.driver.tapSheetButton(*sheet, 3));
  EXPECT_EQ((Log{"m clicked 3", "m dismissed 3", "sheet clicked 3", "sheet dismissed 3"}), log);
}

TEST(Alerts, ButtonsTapsAndDismissalsFromCode) {
  struct Case {
    const char* name;
    std::optional<std::string> cancel;
    std::function<void(InputDriver&, AlertView&)> act;
    Log expected;
  };
  // A tap gives a click and then a dismissal. Dismissing from code gives only the dismissal, and
  // it passes the index through unchanged, including -1.
  const Case cases[] = {
      {"tap cancel", "Cancel", [](InputDriver& d, AlertView&) { d.tapAlertButton(0); }, {"m clicked 0", "m dismissed 0"}},
      {"tap other", "Cancel", [](InputDriver& d, AlertView&) { d.tapAlertButton(2); }, {"m clicked 2", "m dismissed 2"}},
      {"no cancel", std::nullopt, [](InputDriver& d, AlertView&) { d.tapAlertButton(0); }, {"m clicked 0", "m dismissed 0"}},
      {"code, index", "Cancel", [](InputDriver&, AlertView& a) { a.dismissWithClickedButtonIndex(1, true); }, {"m dismissed 1"}},
      {"code, -1", "Cancel", [](InputDriver&, AlertView& a) { a.dismissWithClickedButtonIndex(-1, false); }, {"m dismissed -1"}},
  };
  for (const Case& c : cases) {
    UiFixture ui;
    Log log;
    auto delegate = std::make_shared<AlertRecorder>(log);
    auto alert = std::make_shared<AlertView>(ui.app, "Title", "m", delegate, c.cancel, std::vector<std::string>{"Retry", "Open"});
    // The cancel button index is 0 when a cancel title is given and -1 when none is.
    EXPECT_EQ(c.cancel ? 0 : -1, alert->cancelButtonIndex()) << c.name;
    // Index 1 is "Retry" when the cancel button holds 0 and "Open" when the other buttons start at
    // 0.
    EXPECT_EQ(c.cancel ? "Retry" : "Open", alert->buttonTitleAtIndex(c.cancel ? 1 : 1)) << c.name;
    alert->show();
    std::weak_ptr<AlertView> weak = alert;
    // Only the weak pointer remains, so the checks below show that showing the alert keeps it
    // alive and that settling after dismissal lets it go.
    alert.reset();  // the system holds it while it is shown
    ASSERT_FALSE(weak.expired()) << c.name;
    EXPECT_TRUE(weak.lock()->isVisible()) << c.name;
    c.act(ui.driver, *weak.lock());
    EXPECT_EQ(c.expected, log) << c.name;
    ui.driver.settle();
    EXPECT_TRUE(weak.expired()) << c.name << ": released once dismissed";
  }
}

TEST(Alerts, TheNewestIsOnTopAndTheOneBelowReturnsWhenItGoes) {
  UiFixture ui;
  Log log;
  auto delegate = std::make_shared<AlertRecorder>(log);
  auto first = std::make_shared<AlertView>(ui.app, std::nullopt, "first", delegate, "OK", std::vector<std::string>{});
  auto second = std::make_shared<AlertView>(ui.app, std::nullopt, "second", delegate, "OK", std::vector<std::string>{});
  first->show();
  second->show();
  // This tap misses the alert buttons; the fixture's own log, not the recorder's, must stay empty.
  ui.driver.tap(Point{100, 100});  // elsewhere: goes nowhere
  EXPECT_TRUE(ui.log.empty());
  // Each tap at index 0 hits the alert on top, so "second", shown last, answers first.
  ui.driver.tapAlertButton(0);
  ui.driver.tapAlertButton(0);
  EXPECT_EQ((Log{"second clicked 0", "second dismissed 0", "first clicked 0", "first dismissed 0"}), log);
  EXPECT_FALSE(first->isVisible());
}

TEST(Alerts, ActionSheetsHostControlsAndDismissFromCodeWithoutAClick) {
  UiFixture ui;
  Log log;
  auto delegate = std::make_shared<AlertRecorder>(log);
  auto sheet = std::make_shared<ActionSheet>(ui.app, std::nullopt, delegate);
  sheet->showInView(ui.rootView());
  // Gives the sheet's view a size before a control is added to it.
  sheet->sheetView()->setBounds(Rect(0, 0, 320, 493));
  auto done = View::make<Button>(Rect(10, 10, 80, 40));
  int taps = 0;
  done->addAction([&](Control&) { ++taps; }, control_events::kTouchUpInside);
  sheet->sheetView()->addSubview(done);
  ui.driver.tap(*done);
  EXPECT_EQ(1, taps);
  // Dismissing from code logs no click, only the dismissal.
  sheet->dismissWithClickedButtonIndex(0, true);
  EXPECT_EQ((Log{"sheet dismissed 0"}), log);

  log.clear();
  // "Cancel" at index 1 is the cancel button, so index 0 taps "Mail".
  auto withButtons = std::make_shared<ActionSheet>(ui.app, "Share", delegate, std::vector<std::string>{"Mail", "Cancel"}, 1);
  withButtons->showInView(ui.rootView());
  ASSERT_TRUE(ui.driver.tapSheetButton(*withButtons, 0));
  EXPECT_EQ((Log{"sheet clicked 0", "sheet dismissed 0"}), log);
}

// The labels of an alert's panel (title first), and the scroll view that holds them.
std::vector<Label*> panelLabels(AlertView& alert, ScrollView** text) {
  std::vector<Label*> labels;
  for (const auto& part : alert.buttonView(0)->superview()->subviews()) {
    if (auto* scroll = dynamic_cast<ScrollView*>(part.get())) {
      *text = scroll;
      for (const auto& label : scroll->subviews()) labels.push_back(dynamic_cast<Label*>(label.get()));
    }
  }
  return labels;
}

// Whether `inner` lies wholly inside `outer`.
bool within(const Rect& outer, const Rect& inner) {
  // Edges are inclusive, so a rectangle equal to `outer` counts as inside it.
  return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
         inner.maxY() <= outer.maxY();
}

// How many pixels of the screen's rectangle (in points) are nearly white: the panel's text.
int whitePixels(const RgbaImage& image, const Rect& r) {
  // The image has two pixels per point, so a rectangle 60 points wide spans 120 pixel columns. A
  // pixel counts only when all three channels exceed 200.
  int count = 0;
  for (int y = static_cast<int>(r.minY() * 2); y < static_cast<int>(r.maxY() * 2); ++y) {
    for (int x = static_cast<int>(r.minX() * 2); x < static_cast<int>(r.maxX() * 2); ++x) {
      const uint8_t* p = image.at(x, y);
      count += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
    }
  }
  return count;
}

// An alert shows all its text: a title and a message that needs four lines wrap at word boundaries, the
// opaque panel grows with them (the red behind it does not show through) and the message's last word
// shows on its last line. A message taller than the screen scrolls; the buttons stay on the screen.
TEST(Alerts, TitleAndMessageWrapAndTheOpaquePanelGrowsWithThem) {
  UiFixture ui;
  Screen screen(ui.app);
  ui.rootView().setBackgroundColor(Color{1, 0, 0, 1});
  const std::string message =
      "Email and password did not match an account of the service. Please check them and try once "
      "more. Goodbye";
  auto alert = std::make_shared<AlertView>(ui.app, "Login failed for the account you gave", message, nullptr,
                                           "Cancel", std::vector<std::string>{"Open"});
  alert->show();
  ScrollView* text = nullptr;
  const std::vector<Label*> labels = panelLabels(*alert, &text);
  ASSERT_EQ(2u, labels.size());
  ASSERT_NE(nullptr, text);
  Label& body = *labels[1];
  EXPECT_EQ(message, body.text());
  // The body's height divided by one line height, rounded, gives the number of wrapped lines.
  EXPECT_EQ(4, static_cast<int>(std::lround(body.bounds().height() / lineHeight(body.fontSize()))));
  // The scroll view being exactly as tall as its content means nothing is hidden beyond the
  // visible part.
  EXPECT_EQ(text->bounds().height(), text->contentSize().height) << "all of it shows without scrolling";

  const RgbaImage image = screen.render();
  const Rect shown = body.convertRectTo(body.bounds(), nullptr);
  const double line = lineHeight(body.fontSize());
  // The last line holds only "Goodbye", centred: its ink is in the middle of the line, not at its ends.
  const Rect lastLine(shown.minX(), shown.maxY() - line, shown.width(), line);
  // A 60-point strip around the line's middle holds the ink, while the line's first 60 points hold
  // none, so the word is centred.
  EXPECT_GT(whitePixels(image, Rect(lastLine.midX() - 30, lastLine.minY(), 60, line)), 60) << "the last word";
  EXPECT_EQ(0, whitePixels(image, Rect(lastLine.minX(), lastLine.minY(), 60, line)));
  const Rect panel = alert->buttonView(0)->superview()->convertRectTo(alert->buttonView(0)->superview()->bounds(),
                                                                       nullptr);
  EXPECT_TRUE(within(ui.app.screenBounds(), panel));
  // Samples 4 points in from the panel's left edge and 2 points above the message. The expected
  // colour is the panel's own, not the red root view.
  const uint8_t* ground = image.at(static_cast<int>(panel.minX() * 2 + 8), static_cast<int>(shown.minY() * 2 - 4));
  EXPECT_NEAR(26, ground[0], 1) << "opaque: no red from behind";
  EXPECT_NEAR(51, ground[1], 1);
  EXPECT_NEAR(115, ground[2], 1);
  alert->dismissWithClickedButtonIndex(0, false);

  std::string longMessage;
  // Sixty sentences make the message taller than the screen, so it has to scroll.
  for (int i = 0; i < 60; ++i) longMessage += "A sentence that goes on. ";
  auto tall = std::make_shared<AlertView>(ui.app, "Terms", longMessage, nullptr, "Cancel",
                                          std::vector<std::string>{"Accept"});
  tall->show();
  ScrollView* tallText = nullptr;
  panelLabels(*tall, &tallText);
  ASSERT_NE(nullptr, tallText);
  EXPECT_GT(tallText->contentSize().height, tallText->bounds().height());
  for (int i : {0, 1}) {
    Button& button = *tall->buttonView(i);
    EXPECT_TRUE(within(ui.app.screenBounds(), button.convertRectTo(button.bounds(), nullptr))) << i;
  }
  const Point middle = InputDriver::screenCenter(*tallText);
  // Dragging up 100 points should move the content offset down by the same 100 points.
  ui.driver.drag(middle, Point{middle.x, middle.y - 100});
  EXPECT_NEAR(100, tallText->contentOffset().y, 1) << "the text scrolls";
  // Index 1 is "Accept", the only other button after "Cancel".
  ASSERT_TRUE(ui.driver.tapAlertButton(1));
  EXPECT_FALSE(tall->isVisible());
}

TEST(Alerts, APopoverTapOutsideDismissesAndTellsButCodeTellsNothing) {
  UiFixture ui(test::padProfile());
  Log log;
  auto delegate = std::make_shared<AlertRecorder>(log);
  // Runs once closed by a tap outside and once by code. The content controller logs its appearance
  // in both runs, but only the tap tells the delegate.
  for (bool byTap : {true, false}) {
    log.clear();
    auto content = std::make_shared<test::RecordingController>(&log, "content");
    auto popover = std::make_shared<Popover>(ui.app, content);
    popover->setContentSize(Size{320, 400});
    popover->setDelegate(delegate);
    popover->presentFromRect(Rect(100, 100, 40, 40), ui.rootView(), false);
    ui.driver.settle();
    if (byTap) {
      ASSERT_TRUE(ui.driver.tapOutsidePopover(*popover));
    } else {
      popover->dismiss(true);
    }
    EXPECT_FALSE(popover->isVisible());
    Log expected{"content.didLoad", "content.willAppear", "content.didAppear"};
    if (byTap) expected.push_back("popover dismissed");
    EXPECT_EQ(expected, log) << byTap;
  }
}

}  // namespace
}  // namespace farview::device
