// The address and search bar that slides in above the remote page, the key toolbar that rides on the
// soft keyboard, and the remote view's size around them.
#include <any>

#include "app/ads/AdNetworkManager.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientView.h"
#include "app/screen/ClientViewController.h"
#include "binding/TesseraView.h"
#include "binding/UrlEncode.h"
#include "device/ui/Application.h"
#include "device/ui/Keyboard.h"
#include "device/ui/Toolbar.h"

using farview::device::Rect;

namespace {

constexpr unsigned kFlexibleLeftMargin = 1;
constexpr unsigned kFlexibleWidth = 2;
constexpr double kGap = 5;

constexpr const char* kShowAddressBar = "showAddressBar";
constexpr const char* kHideAddressBar = "hideAddressBar";

farview::device::KeyboardNotificationInfo keyboardInfo(const farview::device::Notification& notification) {
  if (const auto* info = std::any_cast<farview::device::KeyboardNotificationInfo>(&notification.userInfo)) {
    return *info;
  }
  return {};
}

}  // namespace

// Gives the remote view the scroll view's full width and the height below `top`: with bounds 320 x
// 416 and top 44 the frame becomes y 44, height 372. Does nothing when there is no remote view.
void ClientViewController::placeRemoteView(double top) {
  TesseraView* remote = remoteView();
  if (remote == nullptr) return;
  Rect frame = m_scrollView->bounds();
  frame.origin.y = top;
  frame.size.height -= top;
  remote->setFrame(frame);
}

// A no-op unless hidden. A hidden bar sits one bar height above the scroll view's top, so moving
// it down by its height brings it back to y 0. The remote view then starts at the bar's bottom.
// Without a scroll view only the flag changes.
void ClientViewController::showAddressBar() {
  if (!m_addressBarHidden) return;
  if (m_scrollView) {
    farview::device::ViewAnimations& animations = application().animations();
    animations.begin(kShowAddressBar);
    animations.setDuration(kAddressBarSeconds);
    // The delegate hears this animation's end too, but animationDidStop acts only on
    // kHideAddressBar.
    animations.setDelegate(self());
    Rect bar = m_addressBar->frame();
    bar.origin.y += bar.size.height;
    m_addressBar->setFrame(bar);
    placeRemoteView(bar.origin.y + bar.size.height);
    animations.commit();
  }
  m_addressBarHidden = false;
}

// Returns at once when already hidden or when no bar was built.
void ClientViewController::hideAddressBar(bool animated) {
  if (m_addressBarHidden || !m_addressBar) return;
  // Ending the edit below tells the fields' delegates; a hide that they start from there is this one.
  if (m_hidingAddressBar) return;
  m_hidingAddressBar = true;

  // Resigning the fields here is what can call back into this method through their delegates.
  if (m_scrollView) m_scrollView->endEditing(true);

  Rect address = m_addressField->frame();
  Rect search = m_searchBar->frame();
  const double x0 = address.origin.x;
  const double w0 = address.size.width;
  const double x1 = search.origin.x;
  const double w1 = search.size.width;
  // Recognises the widened address field from addressStarted (x0 = 5, w0 = 305, x1 = 160, w1 =
  // 155: 160 - 5 + 155 - 5 = 305) and cuts it back to 150. Otherwise it assumes the search field
  // was stretched left and puts it back after the address field with its right edge kept: x1 = 5,
  // w1 = 310 gives x 160, width 155. With neither widened, the else branch leaves the search field
  // as it is.
  if (w0 == x1 - x0 + w1 - kGap) {
    address.size.width = x1 - x0 - kGap;
  } else {
    search.origin.x = x0 + w0 + kGap;
    search.size.width = w1 - (x0 + w0 + kGap - x1);
  }

  farview::device::ViewAnimations& animations = application().animations();
  // Without animation the changes below apply at once, and animationDidStop is not called.
  if (animated) {
    animations.begin(kHideAddressBar);
    animations.setDuration(kAddressBarSeconds);
    animations.setDelegate(self());
  }
  // Both fields come back fully opaque, since starting an edit faded the other one out.
  m_addressField->setAlpha(1);
  m_searchBar->setAlpha(1);
  m_addressField->setFrame(address);
  m_searchBar->setFrame(search);
  // Restores the masks that buildAddressBar set, which the editing handlers changed.
  m_addressField->setAutoresizingMask(kFlexibleWidth);
  m_searchBar->setAutoresizingMask(kFlexibleLeftMargin);
  m_addressField->setText(std::string());
  m_searchBar->setText(std::string());
  // Lays out the search field at its new width now, so its contents move inside the same
  // animation.
  m_searchBar->setNeedsLayout();
  m_searchBar->layoutIfNeeded();
  if (m_scrollView) {
    if (TesseraView* remote = remoteView()) remote->setFrame(m_scrollView->bounds());
    Rect bar = m_addressBar->frame();
    // Moves the bar up above the scroll view's top, out of its clipped area, where showAddressBar
    // expects it.
    bar.origin.y -= bar.size.height;
    m_addressBar->setFrame(bar);
  }
  if (animated) animations.commit();
  m_addressBarHidden = true;
  // The guard is cleared only after the hide is finished, so nested calls from endEditing have all
  // been turned away.
  m_hidingAddressBar = false;
}

void ClientViewController::toggleAddressBar() {
  if (m_addressBarHidden) {
    showAddressBar();
  } else {
    hideAddressBar(true);
  }
}

void ClientViewController::addressEntered(farview::device::TextField& field) {
  // As typed: the server takes the address as it is (never logged).
  sendCommand("go " + field.textUtf8());
  // The hide also clears both fields and ends their editing.
  hideAddressBar(true);
}

// Stretches the address field from its own x to kGap short of the search field's right edge (160 +
// 155 - 5 - 5 = 305 in the built layout) and fades the search field out. hideAddressBar detects
// exactly this width.
void ClientViewController::addressStarted() {
  const Rect search = m_searchBar->frame();
  farview::device::ViewAnimations& animations = application().animations();
  animations.begin("addressStarted");
  animations.setDuration(kAddressBarSeconds);
  Rect address = m_addressField->frame();
  address.size.width = search.origin.x + search.size.width - address.origin.x - kGap;
  m_addressField->setFrame(address);
  m_addressField->setAutoresizingMask(kFlexibleWidth);
  m_searchBar->setAlpha(0);
  animations.commit();
}

void ClientViewController::hideKeyToolbarForTyping() {
  // Runs only once per showing, then resizes the page to the hidden toolbar's bottom edge.
  if (m_keyboardToolbar->isHidden()) return;
  m_keyboardToolbar->setHidden(true);
  setTesseraViewSize();
}

bool ClientViewController::textFieldShouldBeginEditing(farview::device::TextField&) {
  hideKeyToolbarForTyping();
  return true;
}

void ClientViewController::textFieldDidBeginEditing(farview::device::TextField&) { closeKeyboard(); }

// Returning true lets the return key end editing, which fires the kEditingDidEndOnExit target that
// sends the address.
bool ClientViewController::textFieldShouldReturn(farview::device::TextField&) { return true; }

bool ClientViewController::searchFieldShouldBeginEditing(farview::device::SearchField&) {
  hideKeyToolbarForTyping();
  return true;
}

// Does the reverse of addressStarted: it fades the address field and pulls the search field's left
// edge back to the address field's x while keeping its right edge (x 160, width 155 becomes x 5,
// width 310).
void ClientViewController::searchFieldDidBeginEditing(farview::device::SearchField&) {
  if (m_addressBar) {
    const Rect address = m_addressField->frame();
    farview::device::ViewAnimations& animations = application().animations();
    animations.begin("searchStarted");
    animations.setDuration(kAddressBarSeconds);
    m_addressField->setAlpha(0);
    Rect search = m_searchBar->frame();
    search.size.width += search.origin.x - address.origin.x;
    search.origin.x = address.origin.x;
    m_searchBar->setFrame(search);
    m_searchBar->setAutoresizingMask(kFlexibleWidth);
    m_searchBar->setNeedsLayout();
    m_searchBar->layoutIfNeeded();
    animations.commit();
  }
  closeKeyboard();
}

void ClientViewController::searchFieldSearchButtonClicked(farview::device::SearchField& field) {
  // Unlike the address, the search text is URL-encoded before it is sent.
  sendCommand("search " + urlEncode(field.text()));
  field.resign();
  hideAddressBar(true);
}

void ClientViewController::animationDidStop(const std::string& name, bool, void*) {
  // Only a hide that is still in force resizes: a show that overtook it keeps the page below the bar.
  if (name != kHideAddressBar || !m_addressBarHidden) return;
  TesseraView* remote = remoteView();
  if (remote == nullptr || !m_scrollView) return;
  Rect frame = remote->frame();
  // Only the size changes; the origin stays where hideAddressBar put it.
  frame.size = m_scrollView->bounds().size;
  remote->setFrame(frame);
  // A keyboard that came up meanwhile still bounds the page (at the key toolbar's top, or the keyboard's).
  if (m_keyboardShown) setTesseraViewSize();
}

void ClientViewController::setTesseraViewSize() {
  TesseraView* remote = remoteView();
  // A remote view outside the view hierarchy has nothing to size against.
  if (remote == nullptr || remote->superview() == nullptr) return;
  farview::device::View* container = remote->superview();
  Rect frame = remote->frame();
  if (m_keyboardShown) {
    // In the controller's view: the bottom edge goes to the key toolbar's top, or with the key toolbar
    // hidden to its bottom (where its frame still marks the keyboard's top).
    const Rect inRoot = container->convertRectTo(frame, view().get());
    const Rect keys = m_keyboardToolbar->superview()->convertRectTo(m_keyboardToolbar->frame(), view().get());
    const double bottom = m_keyboardToolbar->isHidden() ? keys.maxY() : keys.minY();
    Rect sized = inRoot;
    // Example: the page's top is at 0 and the toolbar's top at 200 in the root view, so the height
    // is 200.
    sized.size.height = bottom - inRoot.origin.y;
    frame = container->convertRectFrom(sized, view().get());
  } else {
    // Down to the toolbar's top (the page may start below the address bar).
    double bottom = container->convertRectFrom(m_clientView->bounds(), m_clientView.get()).maxY();
    if (farview::device::Toolbar* bar = toolbar()) {
      bottom = container->convertRectFrom(bar->frame(), m_clientView.get()).minY();
    }
    frame.size.height = bottom - frame.origin.y;
  }
  // A top below the chosen bottom would give a negative height.
  if (frame.size.height < 0) frame.size.height = 0;
  remote->setFrame(frame);
}

void ClientViewController::keyboardWillShow(const farview::device::Notification& notification) {
  // The key toolbar appears only while the remote side's soft keyboard is active.
  if (m_remoteViewController->softKeyboardActive()) m_keyboardToolbar->setHidden(false);
  const farview::device::KeyboardNotificationInfo info = keyboardInfo(notification);
  farview::device::View* superview = m_keyboardToolbar->superview();
  const Rect keyboard = superview->convertRectFrom(info.frameEnd, nullptr);
  // The interface's height: the frame of the controller's view stays portrait-shaped on rotation.
  const Rect screen = view()->frame();
  const double height = farview::device::isLandscape(application().statusBarOrientation()) ? screen.size.width : screen.size.height;
  Rect keys = m_keyboardToolbar->frame();
  // First puts the toolbar's bottom on the interface's bottom. For a 480-high portrait frame in
  // landscape with the client view at y 0: 320 - 0 - 44 = 276.
  keys.origin.y = height - m_clientView->frame().origin.y - keys.size.height;
  m_keyboardToolbar->setFrame(keys);

  farview::device::ViewAnimations& animations = application().animations();
  animations.begin("showKeyboard");
  animations.setCurve(info.curve);
  animations.setDuration(info.duration);
  // Then it rises with the keyboard's own curve and duration, by the keyboard's height: 276 - 162
  // = 114.
  keys.origin.y -= keyboard.size.height;
  m_keyboardToolbar->setFrame(keys);
  animations.commit();
}

void ClientViewController::keyboardDidShow(const farview::device::Notification&) {
  m_keyboardShown = true;
  const Rect keys = m_keyboardToolbar->frame();
  // The autocorrect popup goes one toolbar height above the toolbar's top: y 114, height 44 gives
  // 70.
  m_remoteViewController->setSoftKeyboardAutoCorrectPopupOrigin({0, keys.origin.y - keys.size.height});
  setTesseraViewSize();
  // No ad rotation while the keyboard covers the pad's screen.
  if (m_adManager && application().profile().idiom == farview::device::DeviceProfile::Idiom::Pad) {
    m_adManager->setKeyboardPause(true);
  }
}

void ClientViewController::keyboardWillHide(const farview::device::Notification& notification) {
  // A flagged dismissal is skipped just once: the keyboard still counts as shown, and the flag is
  // cleared below either way.
  if (!m_ignoreNextKeyboardDismiss) {
    if (!m_keyboardToolbar->isHidden()) {
      const farview::device::KeyboardNotificationInfo info = keyboardInfo(notification);
      const Rect keyboard = m_keyboardToolbar->superview()->convertRectFrom(info.frameEnd, nullptr);
      farview::device::ViewAnimations& animations = application().animations();
      animations.begin("hideKeyboard");
      animations.setCurve(info.curve);
      animations.setDuration(info.duration);
      // This animation is named "hideKeyboard", so animationDidStop ignores it.
      animations.setDelegate(self());
      Rect keys = m_keyboardToolbar->frame();
      keys.origin.y += keyboard.size.height;
      m_keyboardToolbar->setFrame(keys);
      animations.commit();
      closeKeyboard();
    }
    m_keyboardShown = false;
  }
  m_ignoreNextKeyboardDismiss = false;
  // Resizes in every case, against the toolbar when the keyboard is gone.
  setTesseraViewSize();
}

void ClientViewController::keyboardDidHide(const farview::device::Notification&) {
  if (m_adManager) m_adManager->setKeyboardPause(false);
  // Hidden only after the slide-down has finished; keyboardWillShow reveals it again when it is
  // needed.
  m_keyboardToolbar->setHidden(true);
}
