/*
 * Plays tours, lists of steps in JSON, against a small test screen and checks both what a person
 * would see and what the player reports. TourScreen builds the screen and a TourPlayer whose line
 * sink collects one JSON line per step; its play parses a tour and runs it. The tests cover each
 * step kind, finding targets by their labels, refusing controls a finger could not reach, waits
 * bounded on the loop's clock, termination in the middle of a tour, numbered conditions, rotation,
 * parse errors and the limits on reading a tour's file.
 */
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "device/gl/GlContext.h"
#include "device/gl/RgbaImage.h"
#include "device/tour/LabelledViews.h"
#include "device/tour/TourPlayer.h"
#include "device/ui/Button.h"
#include "device/ui/Label.h"
#include "device/ui/Screen.h"
#include "device/ui/SegmentedControl.h"
#include "device/ui/TableViewCell.h"
#include "device/ui/TextField.h"
#include "tests/device/UiTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

using test::TouchPad;

// A small screen: buttons in each state a tap can meet, a text field, a touch pad, an OpenGL picture.
struct TourScreen : test::UiFixture {
  // The player writes snapshots under scratch, so scratch must be declared before player; members
  // are built in declaration order, after the UiFixture base.
  TourScreen() : screen(app), player(app, driver, screen, scratch.path() / "shots") {
    rootView().setBackgroundColor(Color::white());
    save = button("Save", Rect(10, 10, 100, 40));
    // Each tap that reaches Save's action adds to saves; the other buttons add to taps, so any tap
    // that should have been refused shows up as a nonzero count.
    save->addAction([this](Control&) { ++saves; }, control_events::kTouchUpInside);
    off = button("Off", Rect(120, 10, 90, 40));
    off->setEnabled(false);
    off->addAction([this](Control&) { ++taps; }, control_events::kTouchUpInside);
    hidden = button("Hidden", Rect(220, 10, 90, 40));
    hidden->setHidden(true);
    under = button("Under", Rect(10, 60, 100, 40));
    under->addAction([this](Control&) { ++taps; }, control_events::kTouchUpInside);
    // Cover is added after Under and wholly overlaps it (Under spans 10..110 by 60..100, Cover
    // 0..150 by 55..105), so Under is shown and enabled but cannot be reached; refusal messages
    // name it by its label "Cover".
    auto cover = View::make(Rect(0, 55, 150, 50));
    cover->setAccessibilityLabel("Cover");
    rootView().addSubview(cover);
    field = std::make_shared<TextField>(Rect(10, 120, 300, 30));
    field->setPlaceholder("Email");
    // Return ends the editing (and the keyboard goes) when the field has an action for it.
    field->addAction([](Control&) {}, control_events::kEditingDidEndOnExit);
    rootView().addSubview(field);
    // The pad's frame gives a centre at root (160, 260), which is screen (160, 280); the drag and
    // pinch checks below rely on that.
    pad = std::make_shared<TouchPad>(Rect(10, 160, 300, 200));
    pad->setAccessibilityLabel("Pad");
    pad->setMultipleTouchEnabled(true);
    rootView().addSubview(pad);
    lines.clear();
    // Each step's report line lands in lines, so tests can count the lines and read their JSON.
    player.setLineSink([this](const std::string& line) { lines.push_back(line); });
  }
  std::shared_ptr<Button> button(const std::string& title, Rect frame) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    b->setBackgroundColor(Color{0, 0, 1, 1});
    rootView().addSubview(b);
    return b;
  }
  TourReport play(const std::string& json) {
    std::string error;
    auto tour = parseTour(json, &error);
    // A tour that does not parse fails this expectation and plays nothing, returning an empty
    // report.
    EXPECT_TRUE(tour) << error;
    return tour ? player.play(*tour) : TourReport{};
  }

  farview::test::ScratchDir scratch;
  Screen screen;
  TourPlayer player;
  std::shared_ptr<Button> save, off, hidden, under;
  std::shared_ptr<TextField> field;
  std::shared_ptr<TouchPad> pad;
  int saves = 0;
  int taps = 0;
  std::vector<std::string> lines;
};

TEST(Tour, EveryStepKindPlaysAsAPersonWould) {
  TourScreen ui;
  // A picture in an OpenGL layer, as the remote page shows: the snapshot takes it in.
  std::string error;
  auto context = GlContext::create(1, 1, &error);
  ASSERT_TRUE(context) << error;
  auto gl = std::make_shared<View>(Rect(200, 380, 100, 50), Layer::Kind::OpenGl);
  ui.rootView().addSubview(gl);
  ASSERT_TRUE(gl->allocateGlStorage(*context));
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  context->present();
  // A label that shows later, and a condition of the program's own.
  auto later = std::make_shared<Button>(Rect(10, 380, 100, 40));
  later->setTitle("Later");
  later->setHidden(true);
  ui.rootView().addSubview(later);
  // Later becomes visible two seconds into the loop's clock, so the visible wait with a limit of 5
  // passes while the tour's steps advance that clock.
  ui.loop.postDelayed(std::chrono::seconds(2), [&] { later->setHidden(false); });
  // The saved condition holds once the first step's tap has reached Save.
  ui.player.registerCondition("saved", [&] { return ui.saves == 1; });

  const TourReport report = ui.play(R"({"steps": [
    {"kind": "tap", "label": "Save"},
    {"kind": "wait", "until": {"condition": "saved"}, "limit": 1},
    {"kind": "tap", "label": "Email"},
    {"kind": "type", "text": "s\u00e9cret!"},
    {"kind": "key", "key": "backspace"},
    {"kind": "key", "key": "return"},
    {"kind": "drag", "label": "Pad", "by": [0, 50], "moves": 2},
    {"kind": "pinch", "point": [160, 280], "from": 40, "to": 120},
    {"kind": "wait", "until": {"visible": "Later"}, "limit": 5},
    {"kind": "wait", "until": {"enabled": "Later"}, "limit": 1},
    {"kind": "wait", "until": {"hidden": "Hidden"}, "limit": 1},
    {"kind": "snapshot", "name": "whole-screen"}]})");

  EXPECT_TRUE(report.passed()) << report.failure.value_or("");
  EXPECT_EQ(12, report.stepsPassed);
  EXPECT_EQ(1, ui.saves);
  // Typing "sécret!" and then a backspace removes the "!", leaving six characters.
  EXPECT_EQ(u"s\u00e9cret", ui.field->text());
  EXPECT_FALSE(ui.field->isFirstResponder()) << "return ends the editing";
  // The drag: one finger from the pad's centre (screen: 160, 20 + 260), moved twice, lifted 50 lower.
  ASSERT_GE(ui.pad->began.size(), 2u);
  EXPECT_EQ((std::vector<Point>{{160, 280}}), ui.pad->began[0]);
  EXPECT_EQ((std::vector<Point>{{160, 330}}), ui.pad->ended[0]);
  // The pinch: two fingers together, 40 apart, then 120.
  EXPECT_EQ((std::vector<Point>{{140, 280}, {180, 280}}), ui.pad->began[1]);
  // The pinch is centred at (160, 280): fingers 40 apart start at 140 and 180, and 120 apart end
  // at 100 and 220.
  EXPECT_EQ((std::vector<Point>{{100, 280}, {220, 280}}), ui.pad->ended[1]);
  // The snapshot is the whole screen, the OpenGL picture and the status bar included.
  ASSERT_EQ(std::vector<std::string>{"whole-screen.png"}, report.snapshots);
  RgbaImage image;
  ASSERT_TRUE(loadPng((ui.scratch.path() / "shots" / "whole-screen.png").string(), &image, &error)) << error;
  // The screen is 320 points wide at 2 pixels a point, and rgb below doubles point coordinates to
  // match.
  ASSERT_EQ(640, image.width);
  auto rgb = [&](double x, double y) {
    const uint8_t* p = image.at(static_cast<int>(x * 2), static_cast<int>(y * 2));
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // The OpenGL view spans root 200..300 by 380..430, so (250, 405) is its centre, moved down 20
  // for the status bar; it was cleared to green.
  EXPECT_EQ((std::vector<int>{0, 255, 0}), rgb(250, 20 + 405)) << "the OpenGL picture";
  EXPECT_EQ((std::vector<int>{0, 0, 255}), rgb(15, 20 + 15)) << "the Save button";
  // x = 315 lies right of the text field (10..310), so this pixel shows the root view's white
  // background.
  EXPECT_EQ((std::vector<int>{255, 255, 255}), rgb(315, 20 + 115)) << "the root view";
  // One line per step; typed text never appears, only its length.
  ASSERT_EQ(12u, ui.lines.size());
  EXPECT_EQ(R"({"detail":"tapped \"Save\"","kind":"tap","passed":true,"step":1})", ui.lines[0]);
  // The typed text "sécret!" counts as 7 characters, and only that count is written.
  EXPECT_EQ(R"({"detail":"typed 7 characters","kind":"type","passed":true,"step":4})", ui.lines[3]);
  // No line may contain any part of the typed text, backspace and return steps included.
  for (const auto& line : ui.lines) EXPECT_EQ(std::string::npos, line.find("cret")) << line;
  // Detaches the layer from the context while both still exist, before the end of the scope
  // destroys them.
  gl->layer().forgetContext(context.get());
}

// A settings row: a segment is tapped by its title, a field without a placeholder by its row's label.
TEST(Tour, ASegmentByItsTitleAndARowsFieldByTheRowsLabel) {
  test::UiFixture ui;
  auto segmented = std::make_shared<SegmentedControl>(Rect(100, 10, 210, 30));
  for (const char* title : {"Account", "Group", "Device"}) segmented->insertSegment(title, segmented->numberOfSegments());
  ui.rootView().addSubview(segmented);
  auto cell = std::make_shared<TableViewCell>("row");
  cell->setFrame(Rect(0, 60, 320, 44));
  auto label = std::make_shared<Label>(Rect(10, 0, 80, 44));
  label->setText("E-mail");
  cell->contentView().addSubview(label);
  auto field = std::make_shared<TextField>(Rect(100, 7, 200, 30));
  cell->contentView().addSubview(field);
  ui.rootView().addSubview(cell);

  // The field has no placeholder, so its label comes from the Label in the same row's content
  // view.
  EXPECT_EQ(labelOf(*field), "E-mail");
  // A segment title such as "Group" resolves to the segmented control itself.
  const LabelledTarget group = findLabelled(ui.app.window(), "Group");
  ASSERT_EQ(group.status, LabelledTarget::Status::Found);
  EXPECT_EQ(group.view, segmented.get());
  Screen screen(ui.app);
  // An empty snapshot path is enough here, since this tour takes no snapshot.
  TourPlayer player(ui.app, ui.driver, screen, {});
  std::string error;
  auto tour = parseTour(R"({"steps": [
    {"kind": "tap", "label": "Group"},
    {"kind": "tap", "label": "E-mail"},
    {"kind": "type", "text": "a@b"}]})", &error);
  ASSERT_TRUE(tour) << error;
  const TourReport report = player.play(*tour);
  EXPECT_TRUE(report.passed()) << report.failure.value_or("");
  // "Group" is the second of the three titles, so index 1 is selected.
  EXPECT_EQ(segmented->selectedSegmentIndex(), 1);
  EXPECT_EQ(u"a@b", field->text());
}

TEST(Tour, AControlThatAPersonCouldNotTapRefusesTheStep) {
  struct Case {
    const char* steps;
    const char* failure;
    int failedStep;
  };
  // Every case is followed by a tap on Save; saves and taps staying at 0 shows that the failing
  // step stopped the tour and that no refused tap reached an action.
  for (const Case& c : {
           Case{R"({"kind": "tap", "label": "Off"})", R"("Off" is disabled)", 1},
           Case{R"({"kind": "tap", "label": "Hidden"})", R"("Hidden" is not shown)", 1},
           Case{R"({"kind": "tap", "label": "Under"})", R"("Under" is covered by "Cover")", 1},
           Case{R"({"kind": "drag", "label": "Under", "by": [5, 5]})", R"("Under" is covered by "Cover")", 1},
           Case{R"({"kind": "tap", "label": "Email"}, {"kind": "tap", "label": "Pad"})",
                R"("Pad" is covered by "Keyboard")", 2},
           Case{R"({"kind": "tap", "label": "Nobody"})", R"(no view is labelled "Nobody")", 1},
           Case{R"({"kind": "type", "text": "abc"})", "the keyboard is not up", 1},
           Case{R"({"kind": "key", "key": "left"})", "the on-screen keyboard has no left key", 1},
           Case{R"({"kind": "wait", "until": {"condition": "unknown"}, "limit": 1})",
                R"(no condition is registered as "unknown")", 1},
       }) {
    TourScreen ui;
    const TourReport report =
        ui.play(std::string(R"({"steps": [)") + c.steps + R"(, {"kind": "tap", "label": "Save"}]})");
    EXPECT_EQ(c.failedStep - 1, report.stepsPassed) << c.steps;
    EXPECT_EQ("step " + std::to_string(c.failedStep) + ": " + c.failure, report.failure.value_or("")) << c.steps;
    // A failing step still writes its own line, so the count of lines equals the number of the
    // failing step.
    EXPECT_EQ(static_cast<std::size_t>(c.failedStep), ui.lines.size()) << "the tour ends there: " << c.steps;
    EXPECT_EQ(0, ui.taps + ui.saves) << c.steps;
  }
}

TEST(Tour, AWaitEndsAtItsLimitOnTheLoopsClock) {
  TourScreen ui;
  const auto started = ui.loop.now();
  // Hidden never shows, so the wait runs to its 3-second limit; the Save tap after it is never
  // played.
  const TourReport report = ui.play(R"({"steps": [
    {"kind": "wait", "until": {"visible": "Hidden"}, "limit": 3},
    {"kind": "tap", "label": "Save"}]})");
  EXPECT_EQ("step 1: not \"Hidden\" visible within 3 s", report.failure.value_or(""));
  EXPECT_EQ(0, ui.saves);
  EXPECT_GE(ui.loop.now() - started, std::chrono::seconds(3));
  // The wait ends at its limit, not long after it: under four seconds of the loop's clock pass.
  EXPECT_LT(ui.loop.now() - started, std::chrono::seconds(4));
}

// The application's termination (a signal, the window closed) during a wait ends the tour at once: the
// step under way writes no line and no step follows.
TEST(Tour, TheApplicationsTerminationEndsTheTourAtOnce) {
  TourScreen ui;
  const auto started = ui.loop.now();
  // The termination fires one second into a wait whose limit is 60 seconds; the tour must stop at
  // once, with less than two seconds passed.
  const auto termination = ui.loop.postDelayed(std::chrono::seconds(1), [&] { ui.app.terminate(); });
  const TourReport report = ui.play(R"({"steps": [
    {"kind": "tap", "label": "Save"},
    {"kind": "wait", "until": {"visible": "Hidden"}, "limit": 60},
    {"kind": "tap", "label": "Save"}]})");
  EXPECT_TRUE(report.cutShort);
  EXPECT_EQ("step 2: the application terminated before the tour's end", report.failure.value_or(""));
  EXPECT_EQ(1, report.stepsPassed);
  // Only the first step's line is written, because the wait that was under way writes none.
  EXPECT_EQ(1u, ui.lines.size());
  EXPECT_EQ(1, ui.saves);
  EXPECT_LT(ui.loop.now() - started, std::chrono::seconds(2));
}

// A covered control shows and is enabled, but a finger cannot reach it: it is not tappable.
TEST(Tour, ACoveredControlIsVisibleAndEnabledButNotTappable) {
  TourScreen ui;
  // Visible and enabled pass for the covered Under; tappable passes for Save but fails for Under,
  // and its failure message appends the reason it is not tappable.
  const TourReport report = ui.play(R"({"steps": [
    {"kind": "wait", "until": {"visible": "Under"}, "limit": 1},
    {"kind": "wait", "until": {"enabled": "Under"}, "limit": 1},
    {"kind": "wait", "until": {"tappable": "Save"}, "limit": 1},
    {"kind": "wait", "until": {"tappable": "Under"}, "limit": 2}]})");
  EXPECT_EQ(3, report.stepsPassed);
  EXPECT_EQ("step 4: not \"Under\" tappable within 2 s: \"Under\" is covered by \"Cover\"",
            report.failure.value_or(""));
}

// A plain pause lets its seconds pass on the loop's clock; a numbered family of conditions answers for
// any number from 1, and a name registered whole wins over the family.
TEST(Tour, APauseAndNumberedConditions) {
  TourScreen ui;
  std::vector<int> asked;
  // The family answers any "page N", but the name "page 3" is registered whole below and wins, so
  // the family is asked only for 12.
  ui.player.registerNumberedCondition("page", [&](int n) {
    asked.push_back(n);
    return n == 12 || n == 3;
  });
  ui.player.registerCondition("page 3", [] { return false; });
  const auto started = ui.loop.now();
  const TourReport report = ui.play(R"({"steps": [
    {"kind": "wait", "seconds": 2.5},
    {"kind": "wait", "until": {"condition": "page 12"}, "limit": 1},
    {"kind": "wait", "until": {"condition": "page 3"}, "limit": 1}]})");
  EXPECT_EQ("step 3: not condition \"page 3\" within 1 s", report.failure.value_or(""));
  EXPECT_EQ("{\"detail\":\"paused 2.5 s\",\"kind\":\"wait\",\"passed\":true,\"step\":1}", ui.lines.at(0));
  EXPECT_GE(ui.loop.now() - started, std::chrono::milliseconds(2500));
  EXPECT_EQ(std::set<int>{12}, std::set<int>(asked.begin(), asked.end()));
  // Each name must be refused as unregistered: zero, a leading zero, a negative, a non-number, a
  // number too large for an int and a different prefix.
  for (const char* name : {"page 0", "page 007", "page -1", "page x", "page 99999999999", "pages 2"}) {
    TourScreen other;
    other.player.registerNumberedCondition("page", [](int) { return true; });
    const TourReport refused = other.play(std::string(R"({"steps": [{"kind": "wait", "until": {"condition": ")") +
                                          name + R"("}, "limit": 1}]})");
    EXPECT_EQ(std::string("step 1: no condition is registered as \"") + name + "\"", refused.failure.value_or(""));
  }
}

// A rotation turns the device as a person would; a screen in front that refuses keeps the interface,
// and the step says so.
TEST(Tour, ARotationTurnsTheInterfaceUnlessTheScreenInFrontRefuses) {
  TourScreen ui;
  // Turning to the orientation already held passes and reports "already" rather than failing.
  TourReport report = ui.play(R"({"steps": [
    {"kind": "rotate", "to": "landscape-left"},
    {"kind": "rotate", "to": "landscape-left"},
    {"kind": "tap", "label": "Save"}]})");
  EXPECT_TRUE(report.passed()) << report.failure.value_or("");
  EXPECT_EQ(InterfaceOrientation::LandscapeLeft, ui.app.statusBarOrientation());
  EXPECT_EQ(1, ui.saves) << "the turned screen still takes taps by label";
  ASSERT_EQ(3u, ui.lines.size());
  EXPECT_EQ(R"({"detail":"turned to landscape-left","kind":"rotate","passed":true,"step":1})", ui.lines[0]);
  EXPECT_EQ(R"({"detail":"already landscape-left","kind":"rotate","passed":true,"step":2})", ui.lines[1]);

  // With the root screen refusing, the rotate step fails and the orientation stays landscape-left
  // from the first tour.
  ui.root->allowRotation = false;
  report = ui.play(R"({"steps": [{"kind": "rotate", "to": "upside-down"}]})");
  EXPECT_EQ("step 1: the screen in front does not turn to upside-down", report.failure.value_or(""));
  EXPECT_EQ(InterfaceOrientation::LandscapeLeft, ui.app.statusBarOrientation());
}

TEST(Tour, AFileThatIsNoTourIsRefusedNamingTheStep) {
  struct Case {
    const char* json;
    const char* error;
  };
  for (const Case& c : {
           // Each case is rejected while parsing, before any step plays, and the message names the
           // step where it can.
           Case{"[1, 2]", "the tour has no \"steps\" list"},
           Case{R"({"steps": [{"kind": "jump"}]})", "step 1: no known \"kind\""},
           Case{R"({"steps": [{"kind": "tap"}]})", "step 1: either a \"label\" or a \"point\" is needed"},
           Case{R"({"steps": [{"kind": "tap", "label": "A", "point": [1, 2]}]})",
                "step 1: either a \"label\" or a \"point\" is needed"},
           Case{R"({"steps": [{"kind": "tap", "point": [1]}]})", "step 1: \"point\" must be [x, y]"},
           Case{R"({"steps": [{"kind": "tap", "label": "A"}, {"kind": "wait", "until": {"visible": "A"}}]})",
                "step 2: \"limit\" must be a number"},
           Case{R"({"steps": [{"kind": "wait", "until": {"visible": "A"}, "limit": 0}]})",
                "step 1: \"limit\" must be above 0 and at most 600 seconds"},
           Case{R"({"steps": [{"kind": "wait", "seconds": 601}]})",
                "step 1: \"seconds\" must be above 0 and at most 600 seconds"},
           Case{R"({"steps": [{"kind": "wait", "seconds": 1, "until": {"visible": "A"}, "limit": 1}]})",
                "step 1: a wait has either \"seconds\" or \"until\" with a \"limit\""},
           Case{R"({"steps": [{"kind": "wait", "until": {"soon": "A"}, "limit": 1}]})",
                "step 1: unknown condition \"soon\""},
           Case{R"({"steps": [{"kind": "snapshot", "name": "../escape"}]})",
                "step 1: \"name\" must be 1 to 64 letters, digits, '.', '-' or '_', not starting with '.'"},
           Case{R"({"steps": [{"kind": "key", "key": "escape"}]})", "step 1: no known \"key\""},
           Case{R"({"steps": [{"kind": "rotate", "to": "sideways"}]})",
                "step 1: \"to\" must be \"portrait\", \"landscape-left\", \"landscape-right\" or \"upside-down\""},
           Case{R"({"steps": [{"kind": "pinch", "point": [1, 1], "from": -1, "to": 3}]})",
                "step 1: \"from\" must not be negative"},
           Case{R"({"steps": [{"kind": "drag", "point": [1, 1], "by": [0, 1], "moves": 0}]})",
                "step 1: \"moves\" must be a whole number from 1 to 100"},
       }) {
    std::string error;
    EXPECT_FALSE(parseTour(c.json, &error)) << c.json;
    EXPECT_EQ(c.error, error) << c.json;
  }
  std::string error;
  EXPECT_FALSE(parseTour("{\"steps\": [", &error));
  // A text that is not valid JSON gives an error that begins with "the tour is not JSON"; rfind at
  // position 0 tests that prefix.
  EXPECT_EQ(0u, error.rfind("the tour is not JSON", 0)) << error;
}

// A tour nested far deeper than any tour is refused with its reason, as a text that does not parse is,
// whatever the depth (the reader's own limit throws, which must not leave the parser).
TEST(Tour, ADeeplyNestedTourIsRefusedWithItsReason) {
  // Every depth, from just beyond the 64-level limit to 100000, must give the same refusal rather
  // than any other failure.
  for (const std::size_t depth : {65u, 1000u, 5000u, 100000u}) {
    const std::string json = R"({"steps": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    std::string error;
    EXPECT_FALSE(parseTour(json, &error)) << depth;
    EXPECT_EQ("the tour is not JSON: it nests deeper than 64 levels", error) << depth;
  }
}

// The tour's file is read without blocking and within its bound: a FIFO, a device, a folder and a file
// over 1 MiB are refused at once, each with its reason; a link to a tour is followed.
TEST(Tour, OnlyARegularFileWithinItsBoundIsReadAsATour) {
  farview::test::ScratchDir scratch;
  const std::filesystem::path good = scratch.path() / "tour.json";
  // A valid one-step tour, read directly and through the symlink below.
  std::ofstream(good) << R"({"steps": [{"kind": "key", "key": "tab"}]})";
  const std::filesystem::path link = scratch.path() / "link.json";
  std::filesystem::create_symlink(good, link);
  const std::filesystem::path fifo = scratch.path() / "fifo.json";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::filesystem::path big = scratch.path() / "big.json";
  // 1 << 20 spaces plus the wrapping text make the file just over 1 MiB.
  std::ofstream(big) << R"({"steps": [)" << std::string((1 << 20), ' ') << "]}";
  struct Case {
    std::string path;
    std::string error;  // empty: read
  };
  // Each case gives the expected error; an empty one means the tour loads and the error string
  // stays empty.
  for (const Case& c : {Case{good.string(), ""}, Case{link.string(), ""},
                        Case{fifo.string(), fifo.string() + " is not a regular file"},
                        Case{"/dev/zero", "/dev/zero is not a regular file"},
                        Case{scratch.path().string(), scratch.path().string() + " is not a regular file"},
                        Case{big.string(), big.string() + " is longer than 1 MiB"},
                        Case{(scratch.path() / "none.json").string(),
                             "cannot open " + (scratch.path() / "none.json").string() + ": No such file or directory"}}) {
    std::string error;
    const std::optional<Tour> tour = loadTour(c.path, &error);
    EXPECT_EQ(c.error.empty(), tour.has_value()) << c.path;
    EXPECT_EQ(c.error, error) << c.path;
  }
}

}  // namespace
}  // namespace farview::device
