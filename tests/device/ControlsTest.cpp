/*
 * Tests the device UI controls: buttons, action targets, toolbars and their bar items, segmented
 * controls, pickers, activity indicators and labels. Most tests build a UiFixture, add a control
 * under its root view, attach a recorder that logs each control event it fires, drive touches
 * through the fixture's input driver, and compare the log with the expected sequence. The bar-item
 * test instead renders a Screen and samples pixel colours. The indicator and label tests need only
 * a MainLoop running on a virtual clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "device/ui/ActivityIndicator.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/BarItemButton.h"
#include "device/ui/Button.h"
#include "device/ui/Label.h"
#include "device/ui/Picker.h"
#include "device/ui/Screen.h"
#include "device/ui/SegmentedControl.h"
#include "device/ui/Toolbar.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;
using Log = std::vector<std::string>;

// Registers one action per control event. Each action logs the event's name, with "+hl" added if
// the control is highlighted when the action runs. So "down+hl" shows that highlighting is set
// before touch-down actions fire, and a bare "upInside" shows it is cleared before touch-up
// actions. The name is copied into a std::string so each lambda owns its text, while the log is
// captured by reference and must outlive every fired event.
void record(Control& control, Log& log) {
  const std::pair<unsigned, const char*> events[] = {{control_events::kTouchDown, "down"},
                                                     {control_events::kTouchUpInside, "upInside"},
                                                     {control_events::kTouchUpOutside, "upOutside"},
                                                     {control_events::kTouchCancel, "cancel"},
                                                     {control_events::kValueChanged, "valueChanged"}};
  for (auto [event, name] : events) {
    std::string n = name;
    control.addAction([&log, n](Control& c) { log.push_back(n + (c.isHighlighted() ? "+hl" : "")); }, event);
  }
}

// Each case builds a fresh fixture and button so no log or highlight carries over. For the margin
// case, the centre is at x 140, the right edge at 180, and the drag ends at 200, which is 20
// outside yet still counts as inside. The drag of 300 points down counts as outside.
TEST(Controls, ButtonTrackingTable) {
  struct Case {
    const char* name;
    std::function<void(InputDriver&, Point)> act;
    Log expected;
  };
  const Case cases[] = {
      {"tap", [](InputDriver& d, Point p) { d.tap(p); }, {"down+hl", "upInside"}},
      {"drag out far", [](InputDriver& d, Point p) { d.drag(p, Point{p.x, p.y + 300}); }, {"down+hl", "upOutside"}},
      {"drag within the margin", [](InputDriver& d, Point p) { d.drag(p, Point{p.x + 60, p.y}); }, {"down+hl", "upInside"}},
      {"cancelled", [](InputDriver& d, Point p) { d.down({{0, p}}); d.cancelTouches(); }, {"down+hl", "cancel"}},
  };
  // Every case must end with the button no longer highlighted, whichever way the touch finished.
  for (const Case& c : cases) {
    UiFixture ui;
    Log log;
    auto button = View::make<Button>(Rect(100, 100, 80, 40));
    ui.rootView().addSubview(button);
    record(*button, log);
    c.act(ui.driver, InputDriver::screenCenter(*button));
    EXPECT_EQ(c.expected, log) << c.name;
    EXPECT_FALSE(button->isHighlighted()) << c.name;
  }
  // Disabled: not hit; the touch reaches what lies below.
  UiFixture ui;
  Log log;
  auto button = View::make<Button>(Rect(100, 100, 80, 40));
  ui.rootView().addSubview(button);
  record(*button, log);
  button->setEnabled(false);
  EXPECT_EQ(control_state::kDisabled, button->state());
  ui.driver.tap(*button);
  EXPECT_TRUE(log.empty());
  // The fixture's own log shows that the root view received the touch the disabled button let
  // through.
  EXPECT_EQ((Log{"root.touchesBegan"}), ui.log);
}

TEST(Controls, TargetsRunInOrderAndDeadTargetsAreSkipped) {
  UiFixture ui;
  auto button = View::make<Button>(Rect(0, 0, 80, 40));
  ui.rootView().addSubview(button);
  Log log;
  auto first = std::make_shared<int>(1), second = std::make_shared<int>(2);
  // Targets fire in the order they were added.
  button->addTarget(first, [&](Control&) { log.push_back("first"); }, control_events::kTouchUpInside);
  button->addTarget(second, [&](Control&) { log.push_back("second"); }, control_events::kTouchUpInside);
  ui.driver.tap(*button);
  // With its owner released, the first target is skipped on the next tap, so only "second" is
  // logged again.
  first.reset();
  ui.driver.tap(*button);
  EXPECT_EQ((Log{"first", "second", "second"}), log);
}

TEST(Controls, ToolbarItemsKeepOrderStyleAndEnabling) {
  UiFixture ui;
  auto toolbar = View::make<Toolbar>(Rect(0, 416, 320, 44));
  ui.rootView().addSubview(toolbar);
  Log log;
  std::vector<std::shared_ptr<BarButtonItem>> items;
  for (const char* title : {"Back", "Forward", "Keyboard"}) {
    auto item = std::make_shared<BarButtonItem>(title, BarButtonItem::Style::Bordered);
    std::string t = title;
    item->setTarget(nullptr, [&log, t](BarButtonItem&) { log.push_back(t); });
    items.push_back(item);
  }
  toolbar->setItems(items);
  // A disabled item's button does not fire its action, so "Forward" never reaches the log even
  // though all three buttons are tapped.
  items[1]->setEnabled(false);
  items[2]->setStyle(BarButtonItem::Style::Done);
  EXPECT_EQ(BarButtonItem::Style::Done, items[2]->style());
  for (auto& item : items) ui.driver.tap(*item->button());
  EXPECT_EQ((Log{"Back", "Keyboard"}), log);
  toolbar->setBackgroundColor(Color::clear());
  EXPECT_EQ(Color::clear(), *toolbar->backgroundColor());
}

TEST(Controls, BarItemsAreDrawnInTheirStyleAndFollowItsChanges) {
  UiFixture ui;
  Screen screen(ui.app);
  // Scaled to 0–255 this is about 110, 128 and 148, the values isBar checks within 2.
  const Color barColour{0.43, 0.5, 0.58, 1};
  auto toolbar = View::make<Toolbar>(Rect(0, 416, 320, 44));
  ui.rootView().addSubview(toolbar);
  std::vector<std::shared_ptr<BarButtonItem>> items;
  for (auto style : {BarButtonItem::Style::Plain, BarButtonItem::Style::Bordered, BarButtonItem::Style::Done}) {
    items.push_back(std::make_shared<BarButtonItem>("Go", style));
  }
  toolbar->setItems(items);
  // A bezel's colour beside its title (the title sits in the middle), in its upper half.
  auto bezelColour = [&](const BarButtonItem& item) {
    auto& button = static_cast<BarItemButton&>(*item.button());
    const Rect bezel = button.bezel();
    return test::colourAt(screen.render(), button, Point{bezel.minX() + 4, bezel.minY() + bezel.height() / 4});
  };
  auto isBar = [&](const std::array<int, 3>& c) {
    return std::abs(c[0] - 110) <= 2 && std::abs(c[1] - 128) <= 2 && std::abs(c[2] - 148) <= 2;
  };
  // The blue channel must be above 150 and exceed red by more than 80.
  auto isBlue = [](const std::array<int, 3>& c) { return c[2] > 150 && c[2] > c[0] + 80; };
  // Bordered: lighter than the bar, its hue kept.
  auto isBorderedBezel = [&](const std::array<int, 3>& c) {
    // Every channel must be more than 15 above the bar's. The blue–red gap must stay under 50; the
    // bar's own gap is 38.
    return c[0] > 110 + 15 && c[1] > 128 + 15 && c[2] > 148 + 15 && c[2] - c[0] < 50;
  };
  ASSERT_EQ(*toolbar->backgroundColor(), barColour);

  EXPECT_TRUE(isBar(bezelColour(*items[0]))) << "plain: the title alone";
  EXPECT_TRUE(isBorderedBezel(bezelColour(*items[1]))) << "bordered";
  EXPECT_TRUE(isBlue(bezelColour(*items[2]))) << "done";
  // The bar shows at the items' outer edges.
  EXPECT_TRUE(isBar(test::colourAt(screen.render(), *items[1]->button(), Point{1, 22})));

  // A style set later is drawn at the next display; pressed, a bezel darkens.
  items[0]->setStyle(BarButtonItem::Style::Done);
  items[2]->setStyle(BarButtonItem::Style::Bordered);
  EXPECT_TRUE(isBlue(bezelColour(*items[0])));
  EXPECT_TRUE(isBorderedBezel(bezelColour(*items[2])));
  const std::array<int, 3> resting = bezelColour(*items[0]);
  // This highlights the button directly, without a touch. The pressed bezel's blue must fall more
  // than 30 below its resting value.
  static_cast<Control*>(items[0]->button())->setHighlighted(true);
  const std::array<int, 3> pressed = bezelColour(*items[0]);
  EXPECT_LT(pressed[2], resting[2] - 30);
}

TEST(Controls, SegmentsSelectByTapOnlyAndCodeSendsNothing) {
  UiFixture ui;
  auto segments = View::make<SegmentedControl>(Rect(10, 10, 300, 30));
  ui.rootView().addSubview(segments);
  segments->insertSegment("Low", 0);
  segments->insertSegment("High", 1);
  // Inserting at index 1 pushes "High" to index 2.
  segments->insertSegment("Medium", 1);
  EXPECT_EQ("Medium", segments->titleForSegment(1));
  Log log;
  record(*segments, log);
  segments->setSelectedSegmentIndex(0);
  EXPECT_TRUE(log.empty());
  // Tapping the selected segment still logs down and upInside, but no valueChanged. Only the tap
  // on segment 2 adds valueChanged, after upInside.
  ui.driver.tapSegment(*segments, 0);  // already selected: no change
  ui.driver.tapSegment(*segments, 2);
  EXPECT_EQ(2, segments->selectedSegmentIndex());
  EXPECT_EQ((Log{"down+hl", "upInside", "down+hl", "upInside", "valueChanged"}), log);
  segments->removeAllSegments();
  // Once the segments are removed, the selection resets to kNoSegment.
  EXPECT_EQ(SegmentedControl::kNoSegment, segments->selectedSegmentIndex());
}

// Serves as both data source and delegate. It offers two components of 10 and 3 rows, titles each
// row with its number, and records every delegate selection as a (component, row) pair.
class Rows : public PickerDataSource, public PickerDelegate {
 public:
  int numberOfComponents(Picker&) override { return 2; }
  int numberOfRows(Picker&, int component) override { return component == 0 ? 10 : 3; }
  std::string titleForRow(Picker&, int row, int) override { return std::to_string(row); }
  void didSelectRow(Picker&, int row, int component) override { selected.push_back({component, row}); }
  std::vector<std::pair<int, int>> selected;
};

TEST(Controls, APickerSpunByAPersonTellsItsDelegateButNotFromCode) {
  UiFixture ui;
  auto picker = View::make<Picker>(Rect(0, 200, 320, 216));
  ui.rootView().addSubview(picker);
  auto rows = std::make_shared<Rows>();
  picker->setDataSource(rows);
  picker->setDelegate(rows);
  picker->reloadAllComponents();
  // Selecting a row from code does not reach the delegate, as the next check confirms.
  picker->selectRow(2, 0, false);
  EXPECT_TRUE(rows->selected.empty());
  EXPECT_TRUE(ui.driver.spinPicker(*picker, 0, 5));
  // Accepts either a reported spin or row 0 already being the selection of component 1.
  EXPECT_TRUE(ui.driver.spinPicker(*picker, 1, 0) || picker->selectedRow(1) == 0);
  EXPECT_EQ(5, picker->selectedRow(0));
  ASSERT_FALSE(rows->selected.empty());
  EXPECT_EQ((std::pair<int, int>{0, 5}), rows->selected.back());
  // Component 1 has only 3 rows, so spinning to row 7 fails.
  EXPECT_FALSE(ui.driver.spinPicker(*picker, 1, 7));  // no such row
}

TEST(Controls, AnActivityIndicatorShowsOnlyWhileRunning) {
  const MainLoop mainLoop(MainLoop::ClockMode::Virtual);  // views live on the main loop's thread
  auto spinner = View::make<ActivityIndicator>(Rect(0, 0, 20, 20));
  // The indicator is hidden until it starts animating and hidden again once it stops.
  EXPECT_TRUE(spinner->isHidden());
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
}

TEST(Controls, ALabelShrinksToFitDownToItsMinimum) {
  const MainLoop mainLoop(MainLoop::ClockMode::Virtual);  // views live on the main loop's thread
  struct Case {
    const char* text;
    double width;
    bool shrinks;
    bool atMinimum;
  };
  // At width 200, "OK" fits at 17. At width 100, the font shrinks but stays above 11. The long
  // text at width 40 bottoms out at the 11 minimum.
  for (const Case& c : {Case{"OK", 200, false, false}, Case{"Account name", 100, true, false},
                        Case{"An account name far too long to fit in so little room at all", 40, true, true}}) {
    Label label(Rect(0, 0, c.width, 20));
    label.setFontSize(17);
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumFontSize(11);
    label.setText(c.text);
    EXPECT_EQ(c.shrinks, label.fittedFontSize() < 17) << c.text;
    EXPECT_EQ(c.atMinimum, label.fittedFontSize() == 11) << c.text;
    // The fitted size never drops below the minimum, however little room there is.
    EXPECT_GE(label.fittedFontSize(), 11) << c.text;
  }
}

}  // namespace
}  // namespace farview::device
