#include "app/screen/ClientViewController.h"

#include "app/ads/AdNetworkManager.h"
#include "app/ads/AdView.h"
#include "app/screen/ClientRemoteView.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientView.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsActions.h"
#include "app/settings/SettingsController.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraView.h"
#include "device/ui/ActivityIndicator.h"
#include "device/ui/Application.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/Button.h"
#include "device/ui/NavigationController.h"
#include "device/ui/TextView.h"
#include "device/ui/Toolbar.h"

std::shared_ptr<ClientViewController> ClientViewController::create(ClientViewControllerContext context) {
  struct Made final : ClientViewController {
    explicit Made(ClientViewControllerContext c) : ClientViewController(std::move(c)) {}
  };
  return std::make_shared<Made>(std::move(context));
}

ClientViewController::ClientViewController(ClientViewControllerContext context) : m_context(std::move(context)) {}

ClientViewController::~ClientViewController() = default;

std::shared_ptr<ClientViewController> ClientViewController::self() {
  return std::static_pointer_cast<ClientViewController>(shared_from_this());
}

void ClientViewController::afterDelay(double seconds, std::function<void(ClientViewController&)> call) {
  std::weak_ptr<ClientViewController> weak = self();
  loop().postDelayed(std::chrono::duration_cast<farview::device::MainLoop::Clock::duration>(
                         std::chrono::duration<double>(seconds)),
                     [weak, call = std::move(call)] {
                       if (auto me = weak.lock()) call(*me);
                     });
}

void ClientViewController::log(const std::string& line) const {
  if (m_context.log) {
    m_context.log(line);
  } else {
    Tessera::PlatformiOS::instance().log("%s", line.c_str());
  }
}

farview::device::Application& ClientViewController::application() const { return *m_context.application; }
farview::device::MainLoop& ClientViewController::loop() const { return m_context.application->loop(); }

TesseraView* ClientViewController::remoteView() const {
  return m_remoteViewController ? m_remoteViewController->tesseraView() : nullptr;
}
farview::device::Toolbar* ClientViewController::toolbar() const {
  return m_clientView ? m_clientView->toolbar().get() : nullptr;
}

void ClientViewController::loadView() { ViewController::loadView(); }
void ClientViewController::viewDidLoad() {}
void ClientViewController::willRotateToInterfaceOrientation(farview::device::InterfaceOrientation, double) {}
void ClientViewController::didRotateFromInterfaceOrientation(farview::device::InterfaceOrientation) {}
void ClientViewController::initAudioSession() {}
void ClientViewController::showStatus(int) {}
void ClientViewController::disableToolbar() {}
void ClientViewController::keyboard() {}
void ClientViewController::closeKeyboard() {}
void ClientViewController::tabPress() {}
void ClientViewController::arrowDown(int) {}
void ClientViewController::arrowUp(int) {}
void ClientViewController::spaceDown() {}
void ClientViewController::spaceUp() {}
void ClientViewController::settings() {}
void ClientViewController::windows() {}
void ClientViewController::windowsDone() {}
void ClientViewController::windowSelect(int) {}
void ClientViewController::windowNew() {}
void ClientViewController::windowClose(int) {}
void ClientViewController::forward() {}
void ClientViewController::backward() {}
void ClientViewController::zipcode() {}
void ClientViewController::barcode() {}
void ClientViewController::photo() {}
void ClientViewController::showLogin() {}
void ClientViewController::loginWithEmail(const std::string&, const std::string&) {}
void ClientViewController::settingsSave(farview::device::BarButtonItem*) {}
void ClientViewController::settingsCancel() {}
std::shared_ptr<TesseraPageInfo> ClientViewController::initNewPage(const std::string& name, int x, int y, int width,
                                                                   int height) {
  return m_remoteViewController->initNewPage(name, x, y, width, height);
}
void ClientViewController::setCurrentPage(const std::shared_ptr<TesseraPageInfo>& page) {
  m_remoteViewController->setCurrentPageRecord(page);
}
void ClientViewController::tesseraTopPageDidChange(TesseraViewController&, int) {}
void ClientViewController::broker_log(const std::string&) {}
void ClientViewController::showAddressBar() {}
void ClientViewController::hideAddressBar(bool) {}
void ClientViewController::toggleAddressBar() {}
void ClientViewController::addressEntered(farview::device::TextField&) {}
void ClientViewController::addressStarted() {}
bool ClientViewController::textFieldShouldBeginEditing(farview::device::TextField&) { return true; }
void ClientViewController::textFieldDidBeginEditing(farview::device::TextField&) {}
bool ClientViewController::textFieldShouldReturn(farview::device::TextField&) { return true; }
bool ClientViewController::searchFieldShouldBeginEditing(farview::device::SearchField&) { return true; }
void ClientViewController::searchFieldDidBeginEditing(farview::device::SearchField&) {}
void ClientViewController::searchFieldSearchButtonClicked(farview::device::SearchField&) {}
void ClientViewController::animationDidStop(const std::string&, bool, void*) {}
void ClientViewController::keyboardWillShow(const farview::device::Notification&) {}
void ClientViewController::keyboardDidShow(const farview::device::Notification&) {}
void ClientViewController::keyboardWillHide(const farview::device::Notification&) {}
void ClientViewController::keyboardDidHide(const farview::device::Notification&) {}
void ClientViewController::setTesseraViewSize() {}

std::shared_ptr<ScrollToTopHandlerView> ScrollToTopHandlerView::initWithClientViewController(
    const std::shared_ptr<ClientViewController>& controller) {
  auto view = std::make_shared<ScrollToTopHandlerView>(controller);
  return view;
}

ScrollToTopHandlerView::ScrollToTopHandlerView(std::weak_ptr<ClientViewController> controller)
    : m_controller(std::move(controller)) {}

bool ScrollToTopHandlerView::scrollViewShouldScrollToTop(farview::device::ScrollView&) { return false; }
