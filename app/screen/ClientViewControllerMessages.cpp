// Server messages: what the session server tells the main screen.
#include "app/delegate/AppFunctions.h"
#include "app/pages/PageListController.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientViewController.h"
#include "app/session/OutsideAddress.h"
#include "app/session/PageViewport.h"
#include "app/session/ServerMessage.h"
#include "binding/ClientMonitor.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraView.h"
#include "device/ui/Application.h"
#include "device/ui/Pasteboard.h"

// One 'a' alert with an address: "Open" opens that alert's own address, "Cancel" forgets it.
class ClientViewController::OpenAlert : public farview::device::AlertViewDelegate {
 public:
  // Each alert keeps its own address, so several open alerts each open their own link. The weak
  // pointer lets an alert outlive the controller and then do nothing.
  OpenAlert(std::weak_ptr<ClientViewController> controller, std::string address)
      : m_controller(std::move(controller)), m_address(std::move(address)) {}

  void alertViewClickedButtonAtIndex(farview::device::AlertView&, int index) override {
    // showServerAlert builds this alert with "Cancel" and a single other button, "Open". Only
    // index 1 acts.
    if (index != 1) return;
    // This goes through openOutside, so a clicked address passes the same scheme check as an
    // OpenAddress message.
    if (auto c = m_controller.lock()) c->openOutside(m_address);
  }
  void alertViewDidDismissWithButtonIndex(farview::device::AlertView&, int) override {
    auto c = m_controller.lock();
    if (!c) return;
    // The alert's entry in m_openAlerts is found by comparing raw pointers and is removed.
    std::erase_if(c->m_openAlerts, [this](const auto& held) { return held.get() == this; });
    // m_alertURL then follows the newest alert still open, or becomes empty when none are left.
    // Example: alerts for A and then B are open; dismissing B sets m_alertURL to A.
    c->m_alertURL =
        c->m_openAlerts.empty() ? std::nullopt : std::optional<std::string>(c->m_openAlerts.back()->m_address);
  }

 private:
  std::weak_ptr<ClientViewController> m_controller;
  std::string m_address;
};

void ClientViewController::tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>& data) {
  app_server_message(data.data(), data.size());
}

void ClientViewController::openOutside(const std::string& address) {
  // OutsideAddress::check decides by scheme. A refused address is only logged with its scheme and
  // is never opened.
  const OutsideAddress check = OutsideAddress::check(address);
  if (!check.allowed) {
    log("Not opening an address of the scheme \"" + check.scheme + "\"");
    return;
  }
  application().openUrl(address);
}

void ClientViewController::showServerAlert(const std::string& title, const std::string& text,
                                           const std::string& address) {
  // Without an address the alert has only "Dismiss" and no delegate, so nothing is tracked in
  // m_openAlerts or m_alertURL.
  if (address.empty()) {
    std::make_shared<farview::device::AlertView>(application(), title, text, nullptr, "Dismiss",
                                                 std::vector<std::string>{})
        ->show();
    return;
  }
  auto delegate = std::make_shared<OpenAlert>(self(), address);
  // The controller holds the delegate in m_openAlerts until its alert is dismissed. m_alertURL
  // always names the newest tracked address.
  m_openAlerts.push_back(delegate);
  m_alertURL = address;
  std::make_shared<farview::device::AlertView>(application(), title, text, delegate, "Cancel",
                                               std::vector<std::string>{"Open"})
      ->show();
}

void ClientViewController::serverMessage(const std::vector<uint8_t>& data) {
  const std::optional<ServerMessage> message = ServerMessage::parse(data.data(), data.size());
  // A message that does not parse is dropped without any log.
  if (!message) return;  // too short, a string without its end or not UTF-8, or an unknown kind
  // This may be null. The page kinds then do nothing, but NewPage still informs the session, with
  // a count of 0.
  PageListController* pages = pageListController();
  switch (message->kind) {
    case ServerMessage::Kind::Alert:
      showServerAlert(message->title, message->text, message->address);
      break;
    case ServerMessage::Kind::PageClosed:
      if (pages) pages->pageClosed(message->pageIndex());
      break;
    case ServerMessage::Kind::Disconnect:
      if (SessionControl* session = sessionControl()) session->serverDisconnect();
      break;
    case ServerMessage::Kind::Keyboard:
      if (!addressBarHidden()) hideAddressBar(false);
      // keyboard() runs only when a remote view controller exists and its keyboard is not already
      // active, so a repeated message does not call it again.
      if (m_remoteViewController && !m_remoteViewController->keyboardActive()) keyboard();
      break;
    case ServerMessage::Kind::Photo:
      ClientMonitor::get().photo();
      break;
    case ServerMessage::Kind::NewPage: {
      // The page count is taken before newPage adds the page. It is passed to the session and
      // logged: with 2 pages, page "x" logs "New window with name x:2".
      const int before = pages ? static_cast<int>(pages->pages().size()) : 0;
      if (SessionControl* session = sessionControl()) session->newPageArrived(before);
      log("New window with name " + message->name + ":" + std::to_string(before));
      if (pages) pages->newPage(message->name, message->x, message->y, message->width, message->height);
      break;
    }
    case ServerMessage::Kind::Clipboard:
      farview::device::Pasteboard::general().setString(message->text);
      break;
    case ServerMessage::Kind::PageRenamed:
      log("page renamed to " + message->name);
      if (pages) pages->pageChangedName(message->pageIndex(), message->name);
      ClientMonitor::get().onPage(message->name);
      break;
    case ServerMessage::Kind::OpenAddress:
      openOutside(message->address);
      break;
    case ServerMessage::Kind::Viewport: {
      // The page byte is checked against the page count before it indexes pages(). An out-of-range
      // byte, or having no page list, drops the message.
      if (!pages || message->pageByte >= pages->pages().size()) break;
      const TesseraView* view = remoteView();
      const std::shared_ptr<TesseraConnection> attached =
          m_remoteViewController ? m_remoteViewController->tesseraConnection() : nullptr;
      // A missing view or connection gives 0 for those sizes.
      const auto viewport = viewportGeometry(message->srcX, message->srcY, message->srcWidth,
                                                  view ? static_cast<float>(view->bounds().width()) : 0.0f,
                                                  view ? static_cast<float>(view->bounds().height()) : 0.0f,
                                                  attached ? static_cast<float>(attached->hostDisplayHeight()) : 0.0f);
      if (!viewport) break;  // a zero width would divide by zero
      TesseraPageInfo& page = *pages->pages()[message->pageByte];
      applyPageGeometry(page, *viewport);
      // After the new geometry is applied, the page's client offsets are reset to zero so an
      // earlier offset does not add to it.
      page.setClientOffsetX(0);
      page.setClientOffsetY(0);
      break;
    }
  }
}
