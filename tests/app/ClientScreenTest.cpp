// The main screen: its status line, its keys and commands at the Python session server, the page list
// from the toolbar, the address and search bar, the remote view around the soft keyboard, and the
// remote log at a Python HTTPS peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "app/ads/AdNetworkManager.h"
#include "app/ads/AdView.h"
#include "app/pages/PageListController.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientView.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsController.h"
#include "binding/TesseraView.h"
#include "binding/TesseraConnection.h"
#include "device/tour/LabelledViews.h"
#include "device/ui/ActivityIndicator.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/BarItemButton.h"
#include "device/ui/Button.h"
#include "device/ui/NavigationController.h"
#include "device/ui/Screen.h"
#include "device/ui/TableView.h"
#include "device/ui/TableViewCell.h"
#include "device/ui/TextView.h"
#include "device/ui/Toolbar.h"
#include "device/ui/Window.h"
#include "engine/session/client.h"
#include "tests/app/ClientScreenRig.h"
#include "tests/device/UiTestSupport.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/Wait.h"

namespace farview::test {
namespace {

using device::InputDriver;
using device::Point;
using device::Rect;

// The colour (r, g, b) at a point of `view` in a picture of the portrait screen at scale 2.
std::vector<int> colourAt(const device::RgbaImage& image, device::View& view, double x, double y) {
  const std::array<int, 3> c = device::test::colourAt(image, view, Point{x, y});
  return {c[0], c[1], c[2]};
}

bool near(const std::vector<int>& expected, const std::vector<int>& actual, int tolerance = 6) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(expected[i] - actual[i]) > tolerance) return false;
  }
  return true;
}

// Asks every view of the tree for a drawing (a picture made after the screen was shown).
void markForDisplay(device::View& view) {
  view.setNeedsDisplay();
  for (const auto& sub : view.subviews()) markForDisplay(*sub);
}

// A frame in the screen's root view.
Rect inRoot(ClientViewController& screen, device::View& view) {
  return view.superview()->convertRectTo(view.frame(), screen.view().get());
}

class ClientScreen : public ClientScreenFixture {
 protected:
  TesseraView& remote() { return *screen->remoteView(); }
  device::View& keys() { return *screen->keyboardToolbar(); }
  // Opens the remote keyboard (the soft one) and lets the keyboard's animation end.
  void openKeyboard() {
    screen->keyboard();
    advance(0.5);
    ASSERT_TRUE(screen->remote_view_controller()->softKeyboardActive());
    ASSERT_TRUE(screen->keyboardShown());
  }
  Point padPoint(double x) { return InputDriver::screenPoint(*screen->arrowPad(), Point{x, 20}); }
};

TEST_F(ClientScreen, StatusTableRowByRow) {
  struct Expected {
    const char* text;
    bool textView, loginButton, spinner;
    const char* toolbar;  // enabled items, "1" each
    bool addressBarHidden, keyButtons;
  };
  const struct {
    std::vector<int> before;
    int status;
    Expected expected;
  } cases[] = {
      {{}, -1, {"Disconnected from service", false, false, false, "000000", true, false}},
      {{}, 0, {"Disconnected from service", true, true, false, "000011", true, false}},
      {{}, 1, {"Connecting to service", true, false, true, "000000", true, false}},
      {{1}, 2, {"Launching Browser", true, false, true, "111111", true, false}},
      {{-1}, 2, {"Launching Browser", false, false, true, "111111", true, false}},
      {{1, 2}, 3, {"Launching Browser", false, false, false, "111111", false, true}},
      {{0}, 4, {"Connection failed", true, true, false, "000011", true, false}},
      {{1}, 5, {"Connection failed", true, true, false, "000011", true, false}},
      {{2, 3}, 9, {"Launching Browser", false, false, false, "111111", false, false}},
      {{1, 2, 3}, 0, {"Disconnected from service", true, true, false, "000011", true, false}},
  };
  for (const auto& c : cases) {
    makeScreen();
    for (int status : c.before) screen->showStatus(status);
    screen->showStatus(c.status);
    const std::string what = "status " + std::to_string(c.status) + " after " + std::to_string(c.before.size());
    EXPECT_EQ(c.expected.text, screen->statusTextView()->textUtf8()) << what;
    EXPECT_EQ(c.expected.textView, !screen->statusTextView()->isHidden()) << what;
    EXPECT_EQ(c.expected.loginButton, !screen->loginButton()->isHidden()) << what;
    EXPECT_EQ(c.expected.spinner, screen->activity()->isAnimating()) << what;
    std::string enabled;
    for (const auto& item : screen->toolbar()->items()) enabled += item->isEnabled() ? "1" : "0";
    EXPECT_EQ(c.expected.toolbar, enabled) << what;
    EXPECT_EQ(c.expected.addressBarHidden, screen->addressBarHidden()) << what;
    EXPECT_EQ(c.expected.keyButtons, !screen->keyButton()->isHidden()) << what;
    EXPECT_EQ(c.expected.keyButtons, !screen->disconnectButton()->isHidden()) << what;
    // The bar is made touchable when browsing begins and stays so.
    const bool browsed = c.status == 3 || std::find(c.before.begin(), c.before.end(), 3) != c.before.end();
    EXPECT_EQ(browsed, screen->addressBar()->isUserInteractionEnabled()) << what;
  }
}

TEST_F(ClientScreen, ArrowPadTabAndSpaceReachTheServerAsScancodes) {
  attachSession();
  screen->showStatus(ClientViewController::kStatusBrowsing);
  openKeyboard();
  ASSERT_FALSE(keys().isHidden());
  device::InputDriver& d = *driver;
  const struct {
    const char* name;
    std::function<void()> act;
    Strings expected;
  } cases[] = {
      {"tap left", [&] { d.tap(padPoint(10)); }, {"ke0", "k4b", "ke0", "kcb"}},
      {"left, slide to up",
       [&] {
         d.down({{0, padPoint(10)}});
         d.move({{0, padPoint(50)}});
         d.up({{0, padPoint(50)}});
       },
       {"ke0", "k4b", "ke0", "kcb", "ke0", "k48", "ke0", "kc8"}},
      {"right, onto the edge strip",
       [&] {
         d.down({{0, padPoint(150)}});
         d.move({{0, padPoint(160)}});
         d.up({{0, padPoint(160)}});
       },
       {"ke0", "k4d", "ke0", "kcd"}},
      {"down, out and back in",
       [&] {
         d.down({{0, padPoint(90)}});
         d.move({{0, InputDriver::screenPoint(*screen->arrowPad(), Point{90, -60})}});
         d.move({{0, padPoint(90)}});
         d.up({{0, padPoint(90)}});
       },
       {"ke0", "k50", "ke0", "kd0", "ke0", "k50", "ke0", "kd0"}},
      {"a second finger is ignored",
       [&] {
         d.down({{0, padPoint(10)}});
         d.down({{0, padPoint(10)}, {1, padPoint(130)}});
         d.up({{0, padPoint(10)}, {1, padPoint(130)}});
       },
       {"ke0", "k4b", "ke0", "kcb"}},
      {"tab", [&] { d.tap(Point{InputDriver::screenPoint(keys(), Point{27, 22})}); }, {"k0f", "k8f"}},
      {"space", [&] { d.tap(Point{InputDriver::screenPoint(keys(), Point{83, 22})}); }, {"k39", "kb9"}},
      // The drawn keyboard's keys, as a person taps them: a letter, then a capital with its shift.
      {"the key h", [&] { d.tap(device::findLabelled(app->window(), "h").point); }, {"k23", "ka3"}},
      {"shift, then H",
       [&] {
         d.tap(device::findLabelled(app->window(), "shift").point);
         d.tap(device::findLabelled(app->window(), "H").point);
       },
       {"k2a", "k23", "ka3", "kaa"}},
  };
  for (const auto& c : cases) {
    c.act();
    EXPECT_EQ(c.expected, sent()) << c.name;
    EXPECT_EQ(0, screen->currentArrowKey()) << c.name;
  }
  // Left then up without releasing left: the up key is the one held, and the one released.
  screen->arrowDown(75);
  screen->arrowDown(72);
  screen->arrowUp(75);
  screen->arrowUp(77);  // nothing held: nothing sent
  EXPECT_EQ((Strings{"ke0", "k4b", "ke0", "kcb", "ke0", "k48", "ke0", "kc8"}), sent());
}

TEST_F(ClientScreen, PageListShowsSwitchesAndClosesPages) {
  attachSession();
  screen->showStatus(ClientViewController::kStatusBrowsing);
  PageListController& list = *screen->pageListController();
  list.createPages();
  for (const char* name : {"first", "second", "third"}) list.newPage(name, 0, 0, 1024, 768);
  list.pageFocused(1);

  device::Toolbar& bar = *screen->toolbar();
  device::BarButtonItem& pages = *bar.items()[4];
  ASSERT_EQ("Pages", pages.title());
  driver->tap(*pages.button());
  advance(1);
  ASSERT_EQ(screen->windowsController(), screen->presentedViewController());
  device::TableView& table = *list.tableView();
  ASSERT_EQ(3, table.numberOfRows(0));
  EXPECT_EQ("second", table.cellForRow({0, 1})->textLabel().text());
  for (int row = 0; row < 3; ++row) {
    device::TableViewCell* cell = table.cellForRow({0, row});
    ASSERT_NE(nullptr, cell) << row;
    EXPECT_EQ(row == 1, cell->accessoryType == device::CellAccessory::Checkmark) << row;
  }
  ASSERT_TRUE(driver->tapRow(table, {0, 1}));
  advance(1);
  EXPECT_EQ(nullptr, screen->presentedViewController());

  driver->tap(*pages.button());
  advance(1);
  ASSERT_TRUE(driver->tapDeleteControl(table, {0, 0}));
  advance(1);
  EXPECT_EQ(nullptr, screen->presentedViewController());
  EXPECT_EQ(3u, list.pages().size());  // the row stays until the server closes the page
  EXPECT_EQ((Strings{"c show 1", "c close 0"}), sent());
}

TEST_F(ClientScreen, AddressAndSearchGoOutOnlyFromTheirKeys) {
  attachSession();
  screen->showStatus(ClientViewController::kStatusBrowsing);
  advance(1.1);
  const std::string address = "https://example.com/\xc3\xbc";

  driver->tap(*screen->addressField());
  ASSERT_TRUE(screen->addressField()->isFirstResponder());
  ASSERT_TRUE(driver->type(address));
  ASSERT_TRUE(driver->pressReturn());
  EXPECT_TRUE(screen->addressBarHidden());
  EXPECT_EQ((Strings{"c go " + address}), sent());

  screen->toggleAddressBar();
  advance(1.1);
  driver->tap(*screen->searchBar());
  ASSERT_TRUE(screen->searchBar()->isEditing());
  ASSERT_TRUE(driver->type("a&b=c"));
  ASSERT_TRUE(driver->pressReturn());
  EXPECT_TRUE(screen->addressBarHidden());
  EXPECT_EQ((Strings{"c search a%26b%3Dc"}), sent());

  // Hiding while typing sends nothing, and the texts are gone.
  for (device::View* field : {static_cast<device::View*>(screen->addressField()),
                              static_cast<device::View*>(screen->searchBar())}) {
    screen->toggleAddressBar();
    advance(1.1);
    driver->tap(*field);
    ASSERT_TRUE(driver->type("half-typed-words"));
    screen->hideAddressBar(true);
    advance(1.1);
    EXPECT_EQ("", screen->addressField()->textUtf8());
    EXPECT_EQ("", screen->searchBar()->text());
  }
  EXPECT_EQ(Strings{}, sent());
  expectNotLogged({address, "example.com", "a&b=c", "a%26b%3Dc", "half-typed-words"});
}

TEST_F(ClientScreen, ShowHideRoundsLeaveEveryFrameInPlace) {
  // The bar starts out of view and untouchable.
  EXPECT_TRUE(screen->addressBarHidden());
  EXPECT_FALSE(screen->addressBar()->isUserInteractionEnabled());
  EXPECT_EQ(Rect(0, -44, 320, 44), screen->addressBar()->frame());
  screen->showStatus(ClientViewController::kStatusBrowsing);
  advance(1.1);
  device::View& bar = *screen->addressBar();
  const Rect shown[] = {bar.frame(), screen->addressField()->frame(), screen->searchBar()->frame(), remote().frame()};
  EXPECT_EQ(Rect(0, 0, 320, 44), shown[0]);
  EXPECT_EQ(Rect(0, 44, 320, 372), shown[3]);
  EXPECT_EQ(5, shown[2].minX() - shown[1].maxX());

  for (int round = 0; round < 10; ++round) {
    // Some rounds widen a field first: the hide puts both back side by side.
    if (round % 3 == 1) driver->tap(*screen->addressField());
    if (round % 3 == 2) driver->tap(*screen->searchBar());
    advance(1.1);
    screen->hideAddressBar(true);
    advance(round % 2 == 0 ? 1.1 : 0.0);  // odd rounds: the show overtakes the hide's end
    EXPECT_TRUE(screen->addressBarHidden());
    EXPECT_EQ(Rect(0, -44, 320, 44), bar.frame()) << round;
    screen->showAddressBar();
    advance(1.1);
    const Rect now[] = {bar.frame(), screen->addressField()->frame(), screen->searchBar()->frame(), remote().frame()};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[i], now[i]) << "round " << round << " frame " << i;
    EXPECT_EQ(1.0, screen->addressField()->alpha());
    EXPECT_EQ(1.0, screen->searchBar()->alpha());
  }
  // Shown and hidden again do nothing more.
  screen->showAddressBar();
  EXPECT_EQ(shown[0], bar.frame());
  screen->hideAddressBar(false);
  screen->hideAddressBar(false);
  EXPECT_EQ(Rect(0, -44, 320, 44), bar.frame());
  EXPECT_EQ(Rect(0, 0, 320, 416), remote().frame());
}

TEST_F(ClientScreen, KeysWhileTheBarIsShownLeavesThePageAboveTheKeyToolbar) {
  attachSession();
  screen->showStatus(ClientViewController::kStatusBrowsing);
  advance(1.1);
  ASSERT_FALSE(screen->addressBarHidden());
  // The keyboard is up before the bar's hide ends: the end keeps the page clear of the key toolbar.
  openKeyboard();
  advance(1.1);
  EXPECT_TRUE(screen->addressBarHidden());
  ASSERT_FALSE(keys().isHidden());
  EXPECT_EQ(inRoot(*screen, keys()).minY(), inRoot(*screen, remote()).maxY());
}

TEST_F(ClientScreen, TheFieldBeingEditedWidensOverTheBar) {
  const struct {
    bool address;
    Rect addressFrame, searchFrame;
    double addressAlpha, searchAlpha;
  } cases[] = {
      // Up to 5 points before the search field's right edge; the search field fades out.
      {true, Rect(5, 7, 305, 30), Rect(160, 7, 155, 30), 1, 0},
      // From the address field's left edge, its own right edge kept; the address field fades out.
      {false, Rect(5, 7, 150, 30), Rect(5, 7, 310, 30), 0, 1},
  };
  screen->showStatus(ClientViewController::kStatusBrowsing);
  advance(1.1);
  for (const auto& c : cases) {
    driver->tap(c.address ? static_cast<device::View&>(*screen->addressField())
                          : static_cast<device::View&>(*screen->searchBar()));
    advance(1.1);
    EXPECT_EQ(c.addressFrame, screen->addressField()->frame()) << c.address;
    EXPECT_EQ(c.searchFrame, screen->searchBar()->frame()) << c.address;
    EXPECT_EQ(c.addressAlpha, screen->addressField()->alpha()) << c.address;
    EXPECT_EQ(c.searchAlpha, screen->searchBar()->alpha()) << c.address;
    screen->toggleAddressBar();
    advance(1.1);
    EXPECT_EQ(Rect(5, 7, 150, 30), screen->addressField()->frame()) << c.address;
    EXPECT_EQ(Rect(160, 7, 155, 30), screen->searchBar()->frame()) << c.address;
    screen->toggleAddressBar();
    advance(1.1);
  }
}

TEST_F(ClientScreen, RemoteViewEndsAtTheKeyToolbarTheKeyboardOrTheToolbar) {
  const struct {
    const char* name;
    device::InterfaceOrientation orientation;
    double interfaceHeight, keyboardHeight;
  } cases[] = {
      {"portrait", device::InterfaceOrientation::Portrait, 460, 216},
      {"landscape", device::InterfaceOrientation::LandscapeLeft, 300, 162},
  };
  for (const auto& c : cases) {
    makeScreen();
    driver->rotate(c.orientation);
    advance(1);
    openKeyboard();
    const double keyboardTop = c.interfaceHeight - c.keyboardHeight;
    EXPECT_FALSE(keys().isHidden()) << c.name;
    EXPECT_EQ(keyboardTop, inRoot(*screen, keys()).maxY()) << c.name;
    EXPECT_EQ(inRoot(*screen, keys()).minY(), inRoot(*screen, remote()).maxY()) << c.name;
    EXPECT_EQ(device::BarButtonItem::Style::Done, screen->keyboardButton()->style()) << c.name;

    // Typing an address hides the key toolbar and closes the remote keyboard: the page reaches down to
    // the system keyboard.
    screen->showStatus(ClientViewController::kStatusBrowsing);
    advance(1.1);
    driver->tap(*screen->addressField());
    advance(0.5);
    EXPECT_TRUE(keys().isHidden()) << c.name;
    EXPECT_FALSE(screen->remote_view_controller()->keyboardActive()) << c.name;
    EXPECT_EQ(device::BarButtonItem::Style::Bordered, screen->keyboardButton()->style()) << c.name;
    EXPECT_EQ(keyboardTop, inRoot(*screen, remote()).maxY()) << c.name;

    // Without the keyboard: down to the toolbar's top, below the address bar.
    screen->hideAddressBar(false);
    advance(1);
    screen->showAddressBar();
    advance(1.1);
    EXPECT_FALSE(screen->keyboardShown()) << c.name;
    EXPECT_EQ(inRoot(*screen, *screen->toolbar()).minY(), inRoot(*screen, remote()).maxY()) << c.name;
    EXPECT_EQ(c.interfaceHeight - 44, inRoot(*screen, remote()).maxY()) << c.name;
  }
}

TEST_F(ClientScreen, RotationKeepsTheRemoteKeyboard) {
  openKeyboard();
  driver->rotate(device::InterfaceOrientation::LandscapeLeft);
  advance(1);
  EXPECT_TRUE(screen->remote_view_controller()->keyboardActive());
  EXPECT_TRUE(screen->keyboardShown());
  EXPECT_FALSE(screen->ignoreNextKeyboardDismiss());
  EXPECT_FALSE(keys().isHidden());
  EXPECT_EQ(300 - 162, inRoot(*screen, keys()).maxY());
  EXPECT_EQ(inRoot(*screen, keys()).minY(), inRoot(*screen, remote()).maxY());
}

TEST_F(ClientScreen, ShowLoginOverTheSettingsLeavesThemPending) {
  screen->showLogin();
  EXPECT_EQ(nullptr, screen->presentedViewController());  // never inside the call
  advance(0.01);
  ASSERT_EQ(screen->settingsNavController(), screen->presentedViewController());
  advance(1);
  screen->showLogin();
  EXPECT_TRUE(screen->show_login());
  advance(1);
  // The main view shown again brings the pending login screen back.
  EXPECT_FALSE(screen->show_login());
  EXPECT_EQ(screen->settingsNavController(), screen->presentedViewController());
  screen->settingsCancel();
  advance(1);
  EXPECT_EQ(nullptr, screen->presentedViewController());

  // Cancel drops unsaved edits.
  screen->showSettings();
  advance(1);
  screen->settings()->saveSetting("Email", "kept@example.com");
  screen->settings()->setSetting("Email", "dropped@example.com");
  screen->settingsCancel();
  advance(1);
  EXPECT_EQ(nullptr, screen->presentedViewController());
  EXPECT_EQ("kept@example.com", screen->settings()->getSetting("Email").value_or(""));

  // A login screen's credentials are saved and the screen goes.
  screen->showSettings();
  advance(1);
  screen->loginWithEmail("new@example.com", "n3w-pass");
  advance(1);
  EXPECT_EQ(nullptr, screen->presentedViewController());
  EXPECT_EQ("new@example.com", screen->settings()->getSetting("Email").value_or(""));
  EXPECT_EQ("n3w-pass", screen->settings()->getSetting("Password").value_or(""));
  expectNotLogged({"n3w-pass"});
}

TEST_F(ClientScreen, PicturePixelsOfTheToolbarAndTheAddressBar) {
  device::Screen picture(*app);
  markForDisplay(*screen->view());
  device::Toolbar& bar = *screen->toolbar();
  // Between two items the glossy background shows through the transparent toolbar, over black.
  device::RgbaImage image = picture.render();
  EXPECT_TRUE(near({213, 213, 213}, colourAt(image, bar, 2, 0.2)));  // top line
  EXPECT_TRUE(near({52, 52, 52}, colourAt(image, bar, 2, 11)));       // gloss at a quarter height
  EXPECT_TRUE(near({0, 0, 0}, colourAt(image, bar, 2, 30)));          // untouched below the middle
  // The hidden bar is clipped away; shown, its background lies between the two fields.
  const std::vector<int> barColour = {191, 199, 209};
  EXPECT_FALSE(near(barColour, colourAt(image, *screen->scrollView(), 157.5, 2)));
  screen->showStatus(ClientViewController::kStatusBrowsing);
  advance(1.1);
  markForDisplay(*screen->view());
  image = picture.render();
  EXPECT_TRUE(near(barColour, colourAt(image, *screen->addressBar(), 157.5, 2)));
}

TEST_F(ClientScreen, KeysShowsTheRemoteKeyboardOpenInItsButtonAndSaveAndDoneAreBlue) {
  attachSession();
  screen->showStatus(ClientViewController::kStatusBrowsing);
  advance(1.1);
  driver->attachHardwareKeyboard(true);
  device::Screen picture(*app);
  // The colour of an item's bezel beside its title, in its upper half.
  auto bezelColour = [&](device::BarButtonItem& item) {
    markForDisplay(app->window());
    auto& button = static_cast<device::BarItemButton&>(*item.button());
    const Rect bezel = button.bezel();
    return colourAt(picture.render(), button, bezel.minX() + 3, bezel.minY() + bezel.height() / 4);
  };
  auto blue = [](const std::vector<int>& c) { return c[2] > 150 && c[2] > c[0] + 80; };
  device::BarButtonItem& keysItem = *screen->keyboardButton();

  // Desktop typing reaches the page only while "Keys" has the remote keyboard open, and its button
  // says so.
  const std::vector<int> closed = bezelColour(keysItem);
  EXPECT_FALSE(blue(closed));
  driver->hardwareType("a");
  EXPECT_EQ(Strings{}, sent()) << "before Keys";
  driver->tap(*keysItem.button());
  advance(0.5);
  EXPECT_TRUE(blue(bezelColour(keysItem)));
  driver->hardwareType("a");
  const Strings typed = sent();
  ASSERT_FALSE(typed.empty()) << "after Keys";
  EXPECT_EQ("k1e", typed.front());
  driver->tap(*keysItem.button());
  advance(0.5);
  EXPECT_TRUE(near(closed, bezelColour(keysItem), 2));
  driver->hardwareType("a");
  EXPECT_EQ(Strings{}, sent()) << "after Keys again";

  // The settings' "Save" and the page list's "Done" are the blue confirming buttons beside bordered
  // ones.
  auto expectConfirmingOnTheRight = [&](device::NavigationItem& bar, const char* which) {
    EXPECT_TRUE(blue(bezelColour(*bar.rightBarButtonItem))) << which;
    EXPECT_FALSE(blue(bezelColour(*bar.leftBarButtonItem))) << which;
  };
  screen->showSettings();
  advance(1);
  expectConfirmingOnTheRight(screen->settingsController()->navigationItem(), "Save beside Cancel");
  screen->settingsCancel();
  advance(1);
  screen->windows();
  advance(1);
  expectConfirmingOnTheRight(screen->pageListController()->navigationItem(), "Done beside New");
  screen->windowsDone();
  advance(1);
}

TEST_F(ClientScreen, StatusBarTapShowsTheBarOnlyWhileConnected) {
  for (bool connected : {false, true}) {
    makeScreen();
    if (connected) attachSession();
    screen->showStatus(ClientViewController::kStatusBrowsing);
    screen->hideAddressBar(false);
    driver->tapStatusBar();
    EXPECT_EQ(!connected, screen->addressBarHidden()) << connected;
    // It never scrolls: the next tap finds it below the top again.
    EXPECT_EQ((Point{0, 1}), screen->scrollToTopView()->contentOffset()) << connected;
  }
}

TEST_F(ClientScreen, TheKeyboardPausesAdsOnThePadOnly) {
  for (const device::DeviceProfile& profile : {device::DeviceProfile::phone(), device::DeviceProfile::pad()}) {
    makeScreen("", profile);
    ASSERT_NE(nullptr, screen->ad_manager());
    openKeyboard();
    const bool pad = profile.idiom == device::DeviceProfile::Idiom::Pad;
    EXPECT_EQ(pad, screen->ad_manager()->keyboardPause()) << pad;
    // The correction pop-up sits on the key toolbar's top less its height.
    const Rect popup = screen->remote_view_controller()->d()->softKb.textField->frame();
    EXPECT_EQ(keys().frame().minY() - keys().frame().size.height, popup.maxY()) << pad;
    screen->closeKeyboard();
    advance(0.5);
    EXPECT_FALSE(screen->keyboardShown()) << pad;
    EXPECT_TRUE(keys().isHidden()) << pad;
    EXPECT_FALSE(screen->ad_manager()->keyboardPause()) << pad;
  }
}

// Done right after Keys, before the moment at which the hidden text view takes over from an on-screen
// keyboard that did not show (a quick hand, or a busy main loop): the keyboard stays closed.
TEST_F(ClientScreen, DoneRightAfterKeysLeavesTheKeyboardClosed) {
  for (const device::DeviceProfile& profile : {device::DeviceProfile::phone(), device::DeviceProfile::pad()}) {
    makeScreen("", profile);
    screen->keyboard();
    ASSERT_TRUE(screen->remote_view_controller()->softKeyboardActive());
    screen->closeKeyboard();
    advance(0.5);
    const bool pad = profile.idiom == device::DeviceProfile::Idiom::Pad;
    EXPECT_FALSE(screen->remote_view_controller()->keyboardActive()) << pad;
    EXPECT_FALSE(app->keyboard().isShown()) << pad;
    EXPECT_TRUE(keys().isHidden()) << pad;
  }
}

TEST_F(ClientScreen, TheKeyToolbarAndThePadsAdStripSpanTheScreenInBothOrientations) {
  const struct {
    const char* name;
    device::DeviceProfile profile;
    device::InterfaceOrientation orientation;
    double width, stripWidth;  // the phone's strip is its banner's width, centred
  } cases[] = {
      {"phone", device::DeviceProfile::phone(), device::InterfaceOrientation::Portrait, 320, 320},
      {"phone landscape", device::DeviceProfile::phone(), device::InterfaceOrientation::LandscapeLeft, 480, 320},
      {"pad", device::DeviceProfile::pad(), device::InterfaceOrientation::Portrait, 768, 768},
      {"pad landscape", device::DeviceProfile::pad(), device::InterfaceOrientation::LandscapeRight, 1024, 1024},
  };
  for (const auto& c : cases) {
    makeScreen("", c.profile);
    driver->rotate(c.orientation);
    advance(1);
    openKeyboard();
    EXPECT_EQ(c.width, inRoot(*screen, keys()).width()) << c.name;
    // Tab and Space at the left end, Done at the right end, the arrow pad between them.
    std::vector<Rect> keyFrames;
    for (const auto& key : keys().subviews()) keyFrames.push_back(inRoot(*screen, *key));
    std::sort(keyFrames.begin(), keyFrames.end(), [](const Rect& a, const Rect& b) { return a.minX() < b.minX(); });
    ASSERT_EQ(4u, keyFrames.size()) << c.name;
    EXPECT_EQ(4, keyFrames.front().minX()) << c.name;
    EXPECT_EQ(c.width - 4, keyFrames.back().maxX()) << c.name;
    for (std::size_t i = 1; i < keyFrames.size(); ++i) EXPECT_LT(keyFrames[i - 1].maxX(), keyFrames[i].minX()) << c.name;
    EXPECT_EQ(inRoot(*screen, *screen->arrowPad()), keyFrames[2]) << c.name;

    const Rect strip = inRoot(*screen, *screen->ad_view());
    EXPECT_EQ(c.stripWidth, strip.width()) << c.name;
    EXPECT_EQ((c.width - c.stripWidth) / 2, strip.minX()) << c.name;
  }
}

// Keys with the hardware keyboard attached gives the hidden text view the keys; detaching the keyboard
// then draws the on-screen one for that view, as the device does, without the key toolbar: it covers the
// toolbar and the Stop and Keys buttons. Its return still sends Enter; on the pad its hide key ends
// editing: the keyboard goes, the page reaches down to the toolbar again, and the toolbar, Stop and
// Keys take taps (Keys opens the remote keyboard again).
TEST_F(ClientScreen, ThePadsHideKeyTakesTheDrawnKeyboardOffTheToolbar) {
  makeScreen("", device::DeviceProfile::pad());
  attachSession();
  screen->showStatus(ClientViewController::kStatusBrowsing);
  advance(1.1);
  driver->attachHardwareKeyboard(true);
  screen->keyboard();
  advance(0.5);
  ASSERT_TRUE(screen->remote_view_controller()->physicalKeyboardActive());
  driver->attachHardwareKeyboard(false);
  advance(0.5);
  ASSERT_TRUE(app->keyboard().isShown());
  EXPECT_TRUE(keys().isHidden());
  EXPECT_TRUE(screen->keyboardShown());
  for (const char* covered : {"Settings", "Pages", "Stop"}) {
    EXPECT_EQ(device::LabelledTarget::Status::Covered, device::findLabelled(app->window(), covered).status) << covered;
  }

  driver->tap(device::findLabelled(app->window(), "return").point);
  EXPECT_EQ((Strings{"k1c", "k9c"}), sent());
  const device::LabelledTarget hide = device::findLabelled(app->window(), "hide keyboard");
  ASSERT_EQ(device::LabelledTarget::Status::Found, hide.status);
  driver->tap(hide.point);
  advance(0.5);
  EXPECT_FALSE(app->keyboard().isShown());
  EXPECT_FALSE(screen->remote_view_controller()->keyboardActive());
  EXPECT_FALSE(screen->keyboardShown());
  EXPECT_EQ(inRoot(*screen, *screen->toolbar()).minY(), inRoot(*screen, remote()).maxY());
  for (const char* shown : {"Settings", "Pages", "Stop"}) {
    EXPECT_EQ(device::LabelledTarget::Status::Found, device::findLabelled(app->window(), shown).status) << shown;
  }
  EXPECT_EQ(Strings{}, sent()) << "hiding the keyboard sends no key";
  screen->keyboard();
  advance(0.5);
  EXPECT_TRUE(screen->remote_view_controller()->softKeyboardActive());
  EXPECT_FALSE(keys().isHidden());
}

TEST_F(ClientScreen, TheTopPageCallbackFocusesThatPage) {
  PageListController& list = *screen->pageListController();
  for (const char* name : {"first", "second"}) list.newPage(name, 0, 0, 1024, 768);
  screen->tesseraTopPageDidChange(*screen->remote_view_controller(), 1);
  EXPECT_EQ(1, list.topPage());
  EXPECT_EQ(list.pages()[1].get(), screen->remote_view_controller()->currentPage());
  // The record drawn with lives on after the list drops it.
  list.pageClosed(1);
  ASSERT_NE(nullptr, screen->remote_view_controller()->currentPage());
  EXPECT_EQ("second", screen->remote_view_controller()->currentPage()->name());
}

TEST_F(ClientScreen, TheScreenTakesItsSessionDownWithIt) {
  attachSession();
  screen->showStatus(ClientViewController::kStatusBrowsing);
  openKeyboard();
  std::weak_ptr<ClientViewController> gone = screen;
  app->window().setRootViewController(nullptr);
  screen.reset();
  advance(1.1);  // the animations and delayed calls it left find nobody
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(session->waitForEvent("closed").isNull());
  // The receive thread ends its clean-up just after closing the socket the peer saw close.
  EXPECT_TRUE(waitUntil([&] { return !client_is_running(connection->cppConnection().getClient()); }));
}

class ClientScreenRemoteLog : public ClientScreen {
 protected:
  void SetUp() override {
    ClientScreen::SetUp();
    if (IsSkipped()) return;
    const CertSet& certs = testCertificates();
    peer = std::make_unique<PeerProcess>(
        "https_server.py", Strings{"--serve", "service", certs.leafCert(CertKind::Good), certs.leafKey(CertKind::Good)});
    makeScreen("https://127.0.0.1:" + std::to_string(peer->port()));
  }
  // The remote-log requests the peer has received.
  std::vector<Json::Value> logged() const { return peer->events("write_log"); }
  std::unique_ptr<PeerProcess> peer;
};

TEST_F(ClientScreenRemoteLog, FieldsArriveDecodedAndNothingWithoutAnAddress) {
  const std::string line = "Client stopping after 12.5s & more=\xc3\xbc";
  const struct {
    const char* email;
    std::string bodyStart;
  } cases[] = {{"", "&version=57&line="}, {"a+b@example.com", "&email=a%2Bb%40example.com&version=57&line="}};
  std::size_t count = 0;
  for (const auto& c : cases) {
    screen->settings()->saveSetting("Email", std::string(c.email));
    screen->broker_log(line);
    ++count;
    ASSERT_TRUE(runMainUntil([&] { return logged().size() == count && screen->remoteLogRequestsInFlight() == 0; }));
    const Json::Value request = logged().back();
    EXPECT_EQ("POST", request["method"].asString());
    const std::string body = request["body"].asString();
    EXPECT_EQ(c.bodyStart, body.substr(0, c.bodyStart.size())) << c.email;
    const Json::Value& fields = request["fields"];
    EXPECT_EQ(line, fields["line"][0].asString());
    EXPECT_EQ("57", fields["version"][0].asString());
    EXPECT_EQ(c.email, fields.get("email", Json::Value(Json::arrayValue)).get(0u, "").asString());
    std::string type, length;
    for (const Json::Value& header : request["headers"]) {
      if (header[0].asString() == "Content-Type") type = header[1].asString();
      if (header[0].asString() == "Content-Length") length = header[1].asString();
    }
    EXPECT_EQ("application/x-www-form-urlencoded", type);
    EXPECT_EQ(std::to_string(body.size()), length);
  }

  makeScreen("");
  screen->broker_log(line);
  EXPECT_EQ(0u, screen->remoteLogRequestsInFlight());
}

TEST_F(ClientScreenRemoteLog, RequestsStillRunningGoWithTheScreen) {
  screen->broker_log("a line");
  EXPECT_EQ(1u, screen->remoteLogRequestsInFlight());
  makeScreen("");  // the first screen goes with its request
  advance(0);
  EXPECT_EQ(0u, screen->remoteLogRequestsInFlight());
}

}  // namespace
}  // namespace farview::test
