#pragma once
// `ClientRemoteViewController`: the main screen's view controller of the remote page. It makes the
// record of each new page with the page's geometry in its view, and keeps the record it draws with
// alive for as long as it uses it (the page list may drop it meanwhile).
// Threads: main thread only.

#include <memory>
#include <string>

#include "binding/TesseraViewController.h"

class ClientRemoteViewController : public TesseraViewController {
 public:
  // A new record for a page at (x, y, width, height) on the host display, fitted to the view: the host
  // size is the attached connection's (0 x 0 without one), the view size the remote view's bounds
  // (0 x 0 without a view).
  std::shared_ptr<TesseraPageInfo> initNewPage(const std::string& name, int x, int y, int width, int height);
  // Draws and maps touches with `page` from now on; keeps it while it is current.
  void setCurrentPageRecord(std::shared_ptr<TesseraPageInfo> page);
  // Stops rendering: the application ends.
  void terminate();
  bool shouldAutorotateToInterfaceOrientation(farview::device::InterfaceOrientation) override { return true; }
  // The view is a ClientRemoteView.
  void loadView() override;
  // The application whose notifications the view controller observes once its view loads: it is no
  // screen of the window itself, but a part of the main screen, loaded before that is in the window.
  void setApplication(farview::device::Application* application) { m_application = application; }

 protected:
  ClientRemoteViewController() = default;

 private:
  std::shared_ptr<TesseraPageInfo> m_currentPage;
};
