// The main screen's views, built in code: the status line over the remote page, the key and disconnect
// buttons, `client_view` with `scrollView` (the remote view and the address bar) and the toolbar, the
// ad strip, the key toolbar, and the page list and settings screens with their bar buttons.
// Sizes are the phone's portrait application frame (320 x 460 points); autoresizing fits them to any
// other screen and to rotation.
#include "app/ads/AdView.h"
#include "app/ads/BannerSizes.h"
#include "app/screen/ClientRemoteView.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientView.h"
#include "app/screen/ClientViewController.h"
#include "app/widgets/GradientButton.h"
#include "app/widgets/Toolbar.h"
#include "app/widgets/ToolbarExtension.h"
#include "device/ui/ActivityIndicator.h"
#include "device/ui/Application.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/Button.h"
#include "device/ui/Control.h"
#include "device/ui/NavigationController.h"
#include "device/ui/TextView.h"
#include "device/ui/Toolbar.h"

using farview::device::BarButtonItem;
using farview::device::Color;
using farview::device::Rect;
using farview::device::View;
namespace events = farview::device::control_events;

namespace {

// Autoresizing bits.
constexpr unsigned kFlexibleLeftMargin = 1;
// These have the same values as the address-bar file's bits, which hideAddressBar uses to restore
// these very masks.
constexpr unsigned kFlexibleWidth = 2;
constexpr unsigned kFlexibleRightMargin = 4;
constexpr unsigned kFlexibleTopMargin = 8;
constexpr unsigned kFlexibleHeight = 16;
constexpr unsigned kFlexibleBottomMargin = 32;

constexpr double kScreenWidth = 320;
constexpr double kScreenHeight = 460;
// The scroll view takes the rest: 460 - 44 = 416 points.
constexpr double kToolbarHeight = 44;
constexpr double kAddressBarHeight = 44;
// Must equal the address-bar file's gap, or hideAddressBar's width check no longer recognises the
// widened field.
constexpr double kGap = 5;  // between the two fields of the address bar

}  // namespace

// The root is set before buildScreen runs, because buildScreen reads it through view().
void ClientViewController::loadView() {
  auto root = View::make<View>(Rect(0, 0, kScreenWidth, kScreenHeight));
  root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  root->setBackgroundColor(Color::black());
  setView(root);
  buildScreen();
}

// Order matters. The scroll view must exist before buildAddressBar adds the bar to it, and the
// client view before both toolbars join it. The status line, ad strip and debug field go on the
// root after the client view, so they draw above the page.
void ClientViewController::buildScreen() {
  View& root = *view();

  m_clientView = View::make<ClientView>(Rect(0, 0, kScreenWidth, kScreenHeight));
  m_clientView->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  root.addSubview(m_clientView);

  // Clipping hides the address bar while it waits above the top edge at y -44.
  m_scrollView = View::make<View>(Rect(0, 0, kScreenWidth, kScreenHeight - kToolbarHeight));
  m_scrollView->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  m_scrollView->setClipsToBounds(true);
  m_clientView->addSubview(m_scrollView);

  m_remoteViewController = TesseraViewController::create<ClientRemoteViewController>();
  m_remoteViewController->setApplication(m_context.application);
  // The remote view controller's view is used as a ClientRemoteView. It fills the scroll view and
  // resizes with it.
  auto remote = std::dynamic_pointer_cast<ClientRemoteView>(m_remoteViewController->view());
  remote->setFrame(m_scrollView->bounds());
  remote->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  remote->setMultipleTouchEnabled(true);
  m_scrollView->addSubview(remote);
  m_clientView->setRemote_view(remote);

  // Added after the remote view, so the bar lies over the page.
  buildAddressBar();
  buildToolbar();
  buildKeyToolbar();
  buildStatusLine(root);

  // The ad strip along the top: on a phone the banner's width, kept centred; on a pad the screen's
  // width, in which the adapters centre the banner themselves.
  const farview::device::DeviceProfile::Idiom idiom = m_context.application->profile().idiom;
  const farview::device::Size banner = bannerSizeFor(idiom);
  if (idiom == farview::device::DeviceProfile::Idiom::Pad) {
    m_adView = AdView::make(Rect(0, 0, kScreenWidth, banner.height));
    m_adView->setAutoresizingMask(kFlexibleWidth | kFlexibleBottomMargin);
  } else {
    m_adView = AdView::make(Rect(0, 0, banner.width, banner.height));
    m_adView->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleBottomMargin);
  }
  // The strip starts hidden and sits on the root above the client view.
  m_adView->setHidden(true);
  root.addSubview(m_adView);

  // A hidden, zero-size text field on the root.
  m_debugTextfield = View::make<farview::device::TextField>(Rect(0, 0, 0, 0));
  m_debugTextfield->setHidden(true);
  root.addSubview(m_debugTextfield);

  buildScreens();
}

// The fixed frames are centred on a 320-wide screen: text 20 to 300, spinner 150 to 170, login 110
// to 210. Flexible margins on all four sides keep them centred when the screen resizes.
void ClientViewController::buildStatusLine(View& root) {
  m_statusTextView = View::make<farview::device::TextView>(Rect(20, 140, 280, 60));
  m_statusTextView->setEditable(false);
  // A text view's own white ground: the line stays readable over the black of a page not yet shown.
  m_statusTextView->setBackgroundColor(Color::white());
  m_statusTextView->setFontSize(17);
  m_statusTextView->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                                        kFlexibleBottomMargin);
  root.addSubview(m_statusTextView);

  m_activity = View::make<farview::device::ActivityIndicator>(Rect(150, 210, 20, 20));
  m_activity->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                                  kFlexibleBottomMargin);
  root.addSubview(m_activity);

  m_loginButton = View::make<GradientButton>(Rect(110, 240, 100, 37));
  m_loginButton->setTitle("Login");
  m_loginButton->setBackgroundColor(Color{0.5, 0.5, 0.5, 1});
  m_loginButton->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                                     kFlexibleBottomMargin);
  wire(*m_loginButton, &ClientViewController::login);
  root.addSubview(m_loginButton);

  // Over the remote page's lower right corner, above the toolbar.
  const double y = kScreenHeight - kToolbarHeight - 40;
  // Stop spans 224 to 268 and Keys 272 to 316, 4 points apart and 4 from the right. Flexible left
  // and top margins pin them to the lower right.
  m_disconnectButton = View::make<GradientButton>(Rect(kScreenWidth - 96, y, 44, 32));
  m_disconnectButton->setTitle("Stop");
  m_disconnectButton->setBackgroundColor(Color{0.6, 0.1, 0.1, 1});
  m_disconnectButton->titleLabel().setTextColor(Color::white());  // light on the dark red
  m_disconnectButton->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleTopMargin);
  wire(*m_disconnectButton, &ClientViewController::disconnect);
  root.addSubview(m_disconnectButton);

  m_keyButton = View::make<GradientButton>(Rect(kScreenWidth - 48, y, 44, 32));
  m_keyButton->setTitle("Keys");
  m_keyButton->setBackgroundColor(Color{0.3, 0.3, 0.3, 1});
  m_keyButton->titleLabel().setTextColor(Color::white());
  m_keyButton->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleTopMargin);
  wire(*m_keyButton, &ClientViewController::keyboard);
  root.addSubview(m_keyButton);
}

// The bar sits at y 416, 44 high, and stays on the bottom through its flexible top margin. The
// gloss view goes in at index 0, beneath the bar's items.
void ClientViewController::buildToolbar() {
  auto bar = View::make<farview::device::Toolbar>(
      Rect(0, kScreenHeight - kToolbarHeight, kScreenWidth, kToolbarHeight));
  bar->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
  setTransparent(*bar);
  auto gloss = View::make<Toolbar>(bar->bounds());
  gloss->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  bar->insertSubview(gloss, 0);

  m_keyboardButton = barItem("Keys", &ClientViewController::keyboard);
  m_keyboardButton->setStyle(BarButtonItem::Style::Bordered);
  // The last two work without a session: the disconnected states keep them enabled.
  bar->setItems({barItem("Back", &ClientViewController::backward), barItem("Fwd", &ClientViewController::forward),
                 barItem("URL", &ClientViewController::toggleAddressBar), m_keyboardButton,
                 barItem("Pages", &ClientViewController::windows),
                 barItem("Settings", &ClientViewController::showSettings)});
  m_clientView->addSubview(bar);
  m_clientView->setToolbar(bar);
}

// Built at 320 x 44. The address field spans 5 to 155 and the search field 160 to 315, with kGap
// between them and at both ends. On a wider screen the address field takes the extra width, while
// the search field keeps its 155 on the right.
void ClientViewController::buildAddressBar() {
  m_addressBar = View::make<View>(Rect(0, 0, kScreenWidth, kAddressBarHeight));
  m_addressBar->setAutoresizingMask(kFlexibleWidth | kFlexibleBottomMargin);
  m_addressBar->setBackgroundColor(Color{0.75, 0.78, 0.82, 1});
  m_addressBar->setUserInteractionEnabled(false);

  const double x0 = kGap;
  const double w0 = 150;
  const double x1 = x0 + w0 + kGap;
  m_addressField = View::make<farview::device::TextField>(Rect(x0, 7, w0, 30));
  m_addressField->setPlaceholder("Address");
  m_addressField->setAutoresizingMask(kFlexibleWidth);
  m_addressField->setDelegate(self());
  // The targets hold only a weak reference and do nothing once the controller is gone.
  std::weak_ptr<ClientViewController> weak = self();
  // Only the return key sends the address; an edit ended any other way sends nothing.
  m_addressField->addTarget(
      self(),
      [weak](farview::device::Control& field) {
        if (auto me = weak.lock()) me->addressEntered(static_cast<farview::device::TextField&>(field));
      },
      events::kEditingDidEndOnExit);
  // Beginning an edit widens the address field through addressStarted.
  m_addressField->addTarget(
      self(),
      [weak](farview::device::Control&) {
        if (auto me = weak.lock()) me->addressStarted();
      },
      events::kEditingDidBegin);
  m_addressBar->addSubview(m_addressField);

  // Width 320 - 5 - 160 = 155.
  m_searchBar = View::make<farview::device::SearchField>(Rect(x1, 7, kScreenWidth - kGap - x1, 30));
  m_searchBar->setAutoresizingMask(kFlexibleLeftMargin);
  m_searchBar->setDelegate(self());
  m_addressBar->addSubview(m_searchBar);

  m_scrollView->addSubview(m_addressBar);
}

// Shares the main toolbar's frame at the bottom; keyboardWillShow moves it above the keyboard.
void ClientViewController::buildKeyToolbar() {
  auto bar = View::make<Toolbar>(Rect(0, kScreenHeight - kToolbarHeight, kScreenWidth, kToolbarHeight));
  bar->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
  m_keyboardToolbar = bar;

  // The helper captures `bar` by reference, which is valid only while this function runs, where it
  // is called.
  auto key = [this, &bar](const char* title, Rect frame) {
    auto button = View::make<GradientButton>(frame);
    button->setTitle(title);
    button->setBackgroundColor(Color{0.55, 0.58, 0.62, 1});
    bar->addSubview(button);
    return button;
  };
  // Tab, Space, the arrow pad and Done side by side, each wide enough for its title at full size. On a
  // wider screen Tab and Space keep to the left, Done to the right, and the arrow pad spreads between.
  wire(*key("Tab", Rect(4, 5, 40, 34)), &ClientViewController::tabPress);
  std::shared_ptr<GradientButton> space = key("Space", Rect(48, 5, 52, 34));
  std::weak_ptr<ClientViewController> weak = self();
  space->addTarget(
      self(),
      [weak](farview::device::Control&) {
        if (auto me = weak.lock()) me->spaceDown();
      },
      events::kTouchDown);
  // Releases inside or outside, and cancels, all call spaceUp, so each spaceDown is matched.
  space->addTarget(
      self(),
      [weak](farview::device::Control&) {
        if (auto me = weak.lock()) me->spaceUp();
      },
      events::kTouchUpInside | events::kTouchUpOutside | events::kTouchCancel);

  m_arrowPad = View::make<arrowButton>(Rect(104, 2, 160, 40));
  m_arrowPad->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin);
  m_arrowPad->setViewController(std::weak_ptr<ArrowKeyReceiver>(self()));
  m_arrowPad->setAccessibilityLabel("Arrows");
  bar->addSubview(m_arrowPad);

  std::shared_ptr<GradientButton> done = key("Done", Rect(268, 5, 48, 34));
  done->setAutoresizingMask(kFlexibleLeftMargin);
  wire(*done, &ClientViewController::closeKeyboard);
  // Added after the main toolbar, so it lies above it when both are shown.
  m_clientView->addSubview(bar);
}

// The page list gets Done on the right and New on the left and is wrapped in its own navigation
// controller.
void ClientViewController::buildScreens() {
  m_pageListController = std::make_shared<PageListController>();
  m_pageListController->setMainController(std::weak_ptr<PageListHost>(self()));
  m_pageListController->setTitle("Pages");
  auto done = barItem("Done", &ClientViewController::windowsDone);
  done->setStyle(BarButtonItem::Style::Done);
  m_pageListController->navigationItem().rightBarButtonItem = done;
  m_pageListController->navigationItem().leftBarButtonItem = barItem("New", &ClientViewController::windowNew);
  m_windowsController = std::make_shared<farview::device::NavigationController>(m_pageListController);
}

// Calls `action` on touch-up inside, while the controller still exists.
void ClientViewController::wire(farview::device::Button& button, void (ClientViewController::*action)()) {
  std::weak_ptr<ClientViewController> weak = self();
  button.addTarget(
      self(),
      [weak, action](farview::device::Control&) {
        if (auto me = weak.lock()) ((*me).*action)();
      },
      events::kTouchUpInside);
}

// Makes a bordered item whose tap calls `action`, through the same weak reference as `wire`.
std::shared_ptr<BarButtonItem> ClientViewController::barItem(const std::string& title,
                                                             void (ClientViewController::*action)()) {
  auto item = std::make_shared<BarButtonItem>(title, BarButtonItem::Style::Bordered);
  std::weak_ptr<ClientViewController> weak = self();
  item->setTarget(self(), [weak, action](BarButtonItem&) {
    if (auto me = weak.lock()) ((*me).*action)();
  });
  return item;
}
