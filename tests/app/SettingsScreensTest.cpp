// The settings screens driven as a person would, on the phone and pad profiles, inside a host that
// stands in for the main screen (it presents the settings, saves, cancels and answers the actions).

#include <gtest/gtest.h>

#include "app/settings/AccountPage.h"
#include "app/settings/ParagraphController.h"
#include "app/settings/SettingsController.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/InputDriver.h"
#include "device/ui/NavigationController.h"
#include "device/ui/Picker.h"
#include "device/ui/Popover.h"
#include "device/ui/SegmentedControl.h"
#include "device/ui/TextField.h"
#include "device/ui/Window.h"
#include "tests/app/SettingsRig.h"

namespace farview::app {
namespace {

using device::IndexPath;

// The main screen's part in the settings: it presents them in a navigation stack; Save ends editing and
// writes, Cancel reloads; it answers the three actions.
class SettingsHost : public device::ViewController {
 public:
  // events is not owned here; actions, log lines and save results are appended to it.
  SettingsHost(std::shared_ptr<ApplicationSettings> settings, std::vector<std::string>* events)
      : m_settings(std::move(settings)), m_events(events) {}

  // Builds the actions with their log going into events, gives all three actions a target and
  // presents the root settings screen in a navigation controller without animation. Because
  // settingsManage has a target here, the "no target" line never appears in these tests.
  void settings() {
    actions = std::make_shared<SettingsActions>([this](const std::string& line) { m_events->push_back(line); });
    // Login Via is read when the action runs, so the event shows the value just applied, e.g.
    // "showing login Account".
    actions->setTarget("loginTypeChanged",
                       [this] { m_events->push_back("showing login " + m_settings->getSetting("Login Via").value_or("")); });
    // Pops to the root screen before recording "login" and saving, which is why the button test
    // expects {"login", "saved"}.
    actions->setTarget("settingsLogin", [this] {
      settingsNavController->popToRootViewController(false);
      m_events->push_back("login");
      settingsSave();
    });
    actions->setTarget("settingsManage", [this] {
      // Builds the account page address from the stored Email only. The button test expects '+' as
      // %2B and '@' as %40, and no password in the address.
      application()->openUrl(accountPageAddress("https://farview.example", m_settings->getSetting("Email").value_or("")));
    });
    root = std::make_shared<SettingsController>(m_settings, actions);
    settingsNavController = std::make_shared<device::NavigationController>(root);
    presentViewController(settingsNavController, false);
  }
  // Editing ends before the save. The first test then expects Password to hold the text typed
  // last, while the saved file lists only Login Via and Email.
  void settingsSave() {
    settingsNavController->view()->endEditing(true);
    m_events->push_back(m_settings->save() ? "saved" : "not saved");
    dismissViewController(false);
  }
  // Reloading from the files drops applied but unsaved changes: CancelDropsTheEdits expects Login
  // Via back at "Device" and no Settings3.plist.
  void settingsCancel() {
    m_settings->load();
    dismissViewController(false);
  }

  // Public so the tests can reach the actions, the root screen and the navigation stack.
  std::shared_ptr<SettingsActions> actions;
  std::shared_ptr<SettingsController> root;
  std::shared_ptr<device::NavigationController> settingsNavController;

 private:
  std::shared_ptr<ApplicationSettings> m_settings;
  std::vector<std::string>* m_events;
};

class SettingsScreens : public ::testing::Test {
 protected:
  // Order matters: the application runs on the fixture's virtual-clock loop, the driver wraps it,
  // the settings are made for the profile's idiom and the host becomes the window's root. The app
  // launches and settles before the settings are presented, then settles again so the screen is up
  // before any tap. Calling open again replaces all four objects.
  void open(device::DeviceProfile profile = device::DeviceProfile::phone()) {
    app = std::make_unique<device::Application>(loop, profile);
    driver = std::make_unique<device::InputDriver>(*app);
    settings = rig.make(profile.idiom);
    host = std::make_shared<SettingsHost>(settings, &events);
    app->window().setRootViewController(host);
    app->launch();
    driver->settle();
    host->settings();
    driver->settle();
  }
  // pendingChanges is static, so it is cleared after each test to keep queued changes from
  // reaching the next one.
  void TearDown() override { SettingsController::pendingChanges().clear(); }

  // The expectation flags a top screen that is not a settings screen.
  SettingsController& top() {
    auto* screen = dynamic_cast<SettingsController*>(host->settingsNavController->topViewController());
    EXPECT_NE(nullptr, screen);
    return *screen;
  }
  // The control (tag 3) of the row of the item of that name on the top screen.
  template <typename T>
  T& control(const std::string& name) {
    // The item is looked up in the top screen's own settings, so on a sub screen the path is
    // within that screen's rows.
    std::optional<IndexPath> path = top().settings()->getIndexPathForItem(top().settings()->getItemByName(name).get());
    EXPECT_TRUE(path) << name;
    device::TableViewCell* cell = top().tableView().cellForRow(path.value_or(IndexPath{}));
    EXPECT_NE(nullptr, cell) << name;
    T* found = dynamic_cast<T*>(cell->contentView().viewWithTag(3));
    EXPECT_NE(nullptr, found) << name;
    return *found;
  }
  // Taps the field of that item's row and types into it.
  void typeInto(const std::string& name, const std::string& text) {
    // The control is looked up again after the tap rather than reused, because a reload may have
    // rebuilt the cells.
    driver->tap(control<device::TextField>(name));
    // The reload of a change applied meanwhile rebuilt the rows; the field of the row has the keyboard.
    ASSERT_TRUE(control<device::TextField>(name).isFirstResponder()) << name;
    ASSERT_TRUE(driver->type(text));
  }

  // A virtual clock lets waits such as kStepSeconds pass without real time.
  device::MainLoop loop{device::MainLoop::ClockMode::Virtual};
  test::SettingsRig rig;
  std::unique_ptr<device::Application> app;
  std::unique_ptr<device::InputDriver> driver;
  std::shared_ptr<ApplicationSettings> settings;
  std::shared_ptr<SettingsHost> host;
  std::vector<std::string> events;
};

// Segment 0 is "Account". The setting and the loginTypeChanged event are in place once tapSegment
// returns, and the reload shows three rows in section 0.
TEST_F(SettingsScreens, EditsApplyOnTheNextTurnAndSaveWritesThem) {
  open();
  ASSERT_TRUE(driver->tapSegment(control<device::SegmentedControl>("Login Via"), 0));
  EXPECT_EQ("Account", settings->getSetting("Login Via"));
  EXPECT_EQ((std::vector<std::string>{"showing login Account"}), events);
  // The reload shows the account rows now.
  EXPECT_EQ(3, top().tableView().numberOfRows(0));

  // Email stays empty until its field ends editing, which happens when the Password field is
  // tapped.
  typeInto("Email", "me@example.com");
  EXPECT_EQ("", settings->getSetting("Email"));  // nothing before the field ends editing
  typeInto("Password", "pass-word-1");             // field A's text applies; field B keeps the keyboard
  EXPECT_EQ("me@example.com", settings->getSetting("Email"));
  EXPECT_TRUE(control<device::TextField>("Password").isFirstResponder());
  // Password is a secure field, and neither the saved file nor any log line may contain its text.
  EXPECT_TRUE(control<device::TextField>("Password").isSecureTextEntry());
  EXPECT_FALSE(top().lastSetting());

  // Save runs while Password still has the keyboard.
  host->settingsSave();
  driver->settle();
  EXPECT_EQ("saved", events.back());
  EXPECT_EQ("pass-word-1", settings->getSetting("Password"));
  EXPECT_EQ("v7; Login/Login Via=Account; Login/Email=me@example.com", rig.savedView());
  for (const std::string& line : rig.logLines()) EXPECT_EQ(std::string::npos, line.find("pass-word-1")) << line;
}

// A hardware keyboard in a desktop window: the tap on the next field and the first keys typed after it
// arrive in one turn, before the change of the field left behind reloads the rows.
TEST_F(SettingsScreens, KeysTypedBeforeTheReloadStayInTheField) {
  open();
  ASSERT_TRUE(driver->tapSegment(control<device::SegmentedControl>("Login Via"), 0));
  typeInto("Email", "me@example.com");
  device::Window& window = app->window();
  const device::Point at = device::InputDriver::screenCenter(control<device::TextField>("Password"));
  // The touch begins and ends and two keys arrive with no settle in between, so all of it happens
  // in one turn, before the Email change reloads the rows. The field must still hold "pw"
  // afterwards.
  window.touches().began({{0, at}}, app->now());
  window.touches().ended({{0, at}}, app->now());
  for (const char16_t* key : {u"p", u"w"}) window.deliverKey(device::KeyPress{device::KeyPress::Kind::Text, key});
  driver->settle();

  EXPECT_EQ("me@example.com", settings->getSetting("Email"));
  ASSERT_TRUE(control<device::TextField>("Password").isFirstResponder());
  EXPECT_EQ(u"pw", control<device::TextField>("Password").text());
  // "-1" is appended to what was typed, giving "pw-1" after the save.
  ASSERT_TRUE(driver->type("-1"));
  host->settingsSave();
  driver->settle();
  EXPECT_EQ("pw-1", settings->getSetting("Password"));
}

TEST_F(SettingsScreens, CancelDropsTheEdits) {
  open();
  // Segment 1 is "Group"; the stored value before the change is "Device".
  ASSERT_TRUE(driver->tapSegment(control<device::SegmentedControl>("Login Via"), 1));
  EXPECT_EQ("Group", settings->getSetting("Login Via"));
  host->settingsCancel();
  driver->settle();
  EXPECT_EQ("Device", settings->getSetting("Login Via"));
  EXPECT_FALSE(std::filesystem::exists(rig.documents() / "Settings3.plist"));
}

TEST_F(SettingsScreens, ReturnDoesNotEndEditingAndLeavingTheScreenCommits) {
  open();
  ASSERT_TRUE(driver->tapSegment(control<device::SegmentedControl>("Login Via"), 0));
  typeInto("Email", "a@b.c");
  // Return keeps the keyboard and applies nothing, but lastSetting now names Email.
  ASSERT_TRUE(driver->pressReturn());
  EXPECT_TRUE(control<device::TextField>("Email").isFirstResponder());
  EXPECT_EQ("", settings->getSetting("Email"));
  EXPECT_EQ("Email", top().lastSetting());

  // Ending the edit without a change still applies the text and runs the action again.
  events.clear();
  // Leaving the screen ends the edit and applies the pending text.
  top().viewWillDisappear(false);
  driver->settle();
  EXPECT_EQ("a@b.c", settings->getSetting("Email"));
}

TEST_F(SettingsScreens, ASubScreenChangeReloadsEveryScreenBelowIt) {
  open();
  // This changes only the root's control on screen, not the setting. After the sub-screen change
  // the root must show segment 2 from the tree, which proves it was reloaded.
  control<device::SegmentedControl>("Login Via").setSelectedSegmentIndex(0);  // shown stale on purpose
  // Tapping "More" pushes a sub screen titled "More Things", with a "Back" item and the root as
  // its parent.
  ASSERT_TRUE(driver->tapRow(top().tableView(), *top().settings()->getIndexPathForItem(settings->getItemByName("More").get())));
  driver->settle();
  SettingsController& sub = top();
  ASSERT_NE(host->root.get(), &sub);
  EXPECT_EQ("More Things", sub.title());
  ASSERT_TRUE(sub.navigationItem().backBarButtonItem);
  EXPECT_EQ("Back", sub.navigationItem().backBarButtonItem->title());
  EXPECT_EQ(host->root.get(), sub.parentSettingsController());

  typeInto("Proxy", "proxy.example");
  sub.view()->window()->endEditing(true);
  // One step of virtual time lets the queued change apply.
  driver->wait(device::InputDriver::kStepSeconds);
  EXPECT_EQ("proxy.example", settings->getSetting("Proxy"));  // the nested screen shares the tree's nodes
  // The root screen was reloaded from the tree.
  EXPECT_EQ(2, dynamic_cast<device::SegmentedControl*>(
                   host->root->tableView().cellForRow({0, 0})->contentView().viewWithTag(3))
                   ->selectedSegmentIndex());

  // After going back, the "Licence" row pushes a ParagraphController showing that text.
  ASSERT_TRUE(driver->tapBack(*host->settingsNavController));
  driver->settle();
  EXPECT_EQ(host->root.get(), &top());
  ASSERT_TRUE(driver->tapRow(top().tableView(), *top().settings()->getIndexPathForItem(settings->getItemByName("Licence").get())));
  driver->settle();
  auto* page = dynamic_cast<ParagraphController*>(host->settingsNavController->topViewController());
  ASSERT_NE(nullptr, page);
  EXPECT_EQ("Licence", page->title());
  EXPECT_EQ("Text of the licence.", page->paragraphView()->textUtf8());
}

TEST_F(SettingsScreens, ButtonsRunTheirActionsWithoutChangingValues) {
  // The values are saved to the files before open, whose own rig.make() loads them again.
  settings = rig.make();
  settings->saveSetting("Email", std::string("me+1@example.com"));
  settings->saveSetting("Password", std::string("never-in-the-address"));
  open();
  events.clear();
  auto buttonOf = [&](const std::string& name) -> device::Button& {
    std::optional<IndexPath> path = top().settings()->getIndexPathForItem(top().settings()->getItemByName(name).get());
    EXPECT_TRUE(path);
    // Buttons sit under tag 2, not under the control tag 3 that control() looks for.
    return *dynamic_cast<device::Button*>(top().tableView().cellForRow(*path)->contentView().viewWithTag(2));
  };
  driver->tap(buttonOf("Manage"));
  EXPECT_EQ((std::vector<std::string>{"https://farview.example/login?email=me%2B1%40example.com"}), app->openedUrls());
  EXPECT_EQ("me+1@example.com", settings->getSetting("Email"));

  driver->tap(buttonOf("Log In"));
  driver->settle();
  EXPECT_EQ((std::vector<std::string>{"login", "saved"}), events);
}

// A URL row shows a detail disclosure, and a tap on it pushes nothing, opens nothing, queues no
// change and logs no event.
TEST_F(SettingsScreens, AUrlRowShowsADetailButtonAndATapDoesNothing) {
  open();
  const IndexPath path = *top().settings()->getIndexPathForItem(settings->getItemByName("Help").get());
  EXPECT_EQ(device::CellAccessory::DetailDisclosureButton, top().tableView().cellForRow(path)->accessoryType);
  EXPECT_EQ("Help", top().tableView().cellForRow(path)->textLabel().text());
  ASSERT_TRUE(driver->tapRow(top().tableView(), path));
  driver->settle();
  EXPECT_EQ(host->root.get(), &top());
  EXPECT_TRUE(app->openedUrls().empty());
  EXPECT_TRUE(SettingsController::pendingChanges().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(SettingsScreens, TwoQuickChangesApplyOnlyTheLaterOnce) {
  open();
  events.clear();
  ItemRef loginVia = settings->getItemByName("Login Via");
  // Both changes arrive before the turn runs, and the later one replaces the earlier in the single
  // pending entry, so only "Account" is applied and only one event is logged.
  top().modifyItem(*loginVia, std::string("Group"));
  top().modifyItem(*loginVia, std::string("Account"));
  EXPECT_EQ(1u, SettingsController::pendingChanges().size());
  driver->wait(device::InputDriver::kStepSeconds);
  EXPECT_EQ("Account", settings->getSetting("Login Via"));
  EXPECT_EQ((std::vector<std::string>{"showing login Account"}), events);
  EXPECT_TRUE(SettingsController::pendingChanges().empty());
}

TEST_F(SettingsScreens, APhoneStaysUprightAPadTurnsWithRowsAsWideAsItsScreen) {
  open(device::DeviceProfile::phone());
  // The phone screen stays portrait after a landscape rotation.
  driver->rotate(device::InterfaceOrientation::LandscapeLeft);
  driver->settle();
  EXPECT_EQ(device::InterfaceOrientation::Portrait, top().interfaceOrientation());
  EXPECT_FALSE(top().shouldAutorotateToInterfaceOrientation(device::InterfaceOrientation::LandscapeLeft));

  test::SettingsRig padRig;
  // A pad controller built directly, with no actions, still autorotates to every orientation
  // checked, including upside down.
  auto pad = std::make_shared<SettingsController>(std::shared_ptr<Settings>(padRig.make(device::DeviceProfile::Idiom::Pad)),
                                                  nullptr);
  EXPECT_TRUE(pad->shouldAutorotateToInterfaceOrientation(device::InterfaceOrientation::LandscapeLeft));
  EXPECT_TRUE(pad->shouldAutorotateToInterfaceOrientation(device::InterfaceOrientation::PortraitUpsideDown));

  // On the pad every row takes the screen's width, its control reaching to the row's right margin, in
  // both orientations.
  open(device::DeviceProfile::pad());
  // The pad profile is 768 wide upright and 1024 in landscape.
  for (auto [orientation, width] : {std::pair{device::InterfaceOrientation::Portrait, 768.0},
                                    std::pair{device::InterfaceOrientation::LandscapeLeft, 1024.0}}) {
    driver->rotate(orientation);
    driver->settle();
    device::TableView& table = top().tableView();
    EXPECT_EQ(width, table.bounds().width());
    int controls = 0;
    for (int s = 0; s < table.numberOfSections(); ++s) {
      for (int r = 0; r < table.numberOfRows(s); ++r) {
        device::TableViewCell* cell = table.cellForRow(IndexPath{s, r});
        ASSERT_NE(nullptr, cell);
        EXPECT_EQ(width, cell->frame().width()) << s << "." << r;
        if (device::View* control = cell->contentView().viewWithTag(CustomCellLoader::kControlTag)) {
          // Each control's right edge lies 10 short of the content view's width.
          EXPECT_EQ(cell->contentView().bounds().width() - 10, control->frame().maxX()) << s << "." << r;
          ++controls;
        }
      }
    }
    // More than one row must carry a control, so the margin check is not met by an empty loop.
    EXPECT_GT(controls, 1);
  }
}

class SettingsPickers : public SettingsScreens {
 protected:
  device::Button& levelButton() {
    // Level lives two screens down: "More", then "Deep".
    for (const char* name : {"More", "Deep"}) {
      std::optional<IndexPath> path = top().settings()->getIndexPathForItem(top().settings()->getItemByName(name).get());
      EXPECT_TRUE(path) << name;
      EXPECT_TRUE(driver->tapRow(top().tableView(), path.value_or(IndexPath{})));
      driver->settle();
    }
    return control<device::Button>("Level");
  }
  // The phone picker's view is cast to a Picker to read and spin its wheel.
  device::Picker& wheel() { return *dynamic_cast<device::Picker*>(top().phonePicker().view().get()); }
};

TEST_F(SettingsPickers, ThePhonePickerConfirmsOrCancels) {
  open();
  device::Button& button = levelButton();
  // The stored Level starts as "a", the value at row 0.
  EXPECT_EQ("a", button.title());
  driver->tap(button);
  std::shared_ptr<device::ActionSheet> sheet = top().pickerActionSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(320, sheet->sheetView()->bounds().width());
  // The expected size of the phone's action sheet.
  EXPECT_EQ(493, sheet->sheetView()->bounds().height());
  EXPECT_EQ("Select Level", top().pickerNavigationBar()->item().title);
  EXPECT_EQ(0, wheel().selectedRow(0));
  ASSERT_TRUE(driver->spinPicker(wheel(), 0, 2));
  // Cancel is the left bar item: the sheet closes and Level stays "a" although the wheel moved to
  // row 2.
  driver->tap(*top().pickerNavigationBar()->item().leftBarButtonItem->button());  // Cancel
  driver->settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ("a", settings->getSetting("Level"));

  driver->tap(control<device::Button>("Level"));
  EXPECT_EQ(0, wheel().selectedRow(0));
  ASSERT_TRUE(driver->spinPicker(wheel(), 0, 2));
  // Done is the right bar item and applies row 2, "c", to both the setting and the button's title.
  driver->tap(*top().pickerNavigationBar()->item().rightBarButtonItem->button());  // Done
  driver->settle();
  EXPECT_EQ("c", settings->getSetting("Level"));
  EXPECT_EQ("c", control<device::Button>("Level").title());

  // Confirming without moving the wheel keeps the value; a value outside the choices starts at row 0.
  driver->tap(control<device::Button>("Level"));
  EXPECT_EQ(2, wheel().selectedRow(0));
  driver->tap(*top().pickerNavigationBar()->item().rightBarButtonItem->button());
  driver->settle();
  EXPECT_EQ("c", settings->getSetting("Level"));
  // "zz" matches no choice, so the wheel opens at row 0.
  settings->setSetting("Level", std::string("zz"));
  driver->tap(control<device::Button>("Level"));
  EXPECT_EQ(0, wheel().selectedRow(0));
  EXPECT_EQ(0, top().phonePicker().pickerIndex());
}

TEST_F(SettingsPickers, ThePadPopoverStartsAtTheValueAndAppliesOnDismissal) {
  // "b" is saved before open, so the popover's picker starts at row 1.
  rig.make()->saveSetting("Level", std::string("b"));
  open(device::DeviceProfile::pad());
  driver->tap(levelButton());
  const std::shared_ptr<device::Popover> popover = top().popover();
  ASSERT_TRUE(popover);
  EXPECT_TRUE(popover->isVisible());
  EXPECT_EQ(320, popover->contentSize().width);
  EXPECT_EQ(216, popover->contentSize().height);
  EXPECT_EQ(1, top().pickerController().pickerIndex());
  ASSERT_TRUE(driver->spinPicker(top().pickerController().pickerView(), 0, 2));
  // Tapping outside dismisses the popover, and the dismissal applies row 2, "c".
  ASSERT_TRUE(driver->tapOutsidePopover(*popover));
  driver->settle();
  EXPECT_EQ("c", settings->getSetting("Level"));

  SettingsItem outside = *settings->getItemByName("Level");
  // Indexes outside the choices give no value; there are three choices, 0 to 2.
  EXPECT_FALSE(PickerController::valueAt(outside, 3));
  EXPECT_FALSE(PickerController::valueAt(outside, -1));
  EXPECT_EQ("a", PickerController::valueAt(outside, 0));
}

}  // namespace
}  // namespace farview::app
