/*
 * Makes the remote page's view and its page records. Each record is fitted from the connection's
 * host display size and the view's bounds. The current record is held as a shared pointer
 * alongside the base class's raw pointer to it.
 */
#include "app/screen/ClientRemoteViewController.h"

#include "app/pages/PageGeometry.h"
#include "app/screen/ClientRemoteView.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraView.h"
#include "device/ui/View.h"

void ClientRemoteViewController::loadView() {
  setView(TesseraView::create<ClientRemoteView>(farview::device::Rect(0, 0, 320, 416)));
}

std::shared_ptr<TesseraPageInfo> ClientRemoteViewController::initNewPage(const std::string& name, int x, int y,
                                                                         int width, int height) {
  int hostWidth = 0;
  int hostHeight = 0;
  if (std::shared_ptr<TesseraConnection> connection = tesseraConnection()) {
    hostWidth = connection->hostDisplayWidth();
    hostHeight = connection->hostDisplayHeight();
  }
  float viewWidth = 0;
  float viewHeight = 0;
  if (TesseraView* view = tesseraView()) {
    viewWidth = static_cast<float>(view->bounds().size.width);
    viewHeight = static_cast<float>(view->bounds().size.height);
  }
  // A size whose source is missing stays 0 x 0; the free `::initNewPage` gets both sizes to fit
  // the page rectangle.
  return ::initNewPage(name, PageRect{x, y, width, height}, hostWidth, hostHeight, viewWidth, viewHeight);
}

void ClientRemoteViewController::setCurrentPageRecord(std::shared_ptr<TesseraPageInfo> page) {
  // The new record is in place before the old one may go.
  setCurrentPage(page.get());
  // The move releases only this controller's reference to the previous record, after the base
  // already points at the new one.
  m_currentPage = std::move(page);
}

void ClientRemoteViewController::terminate() {
  // Without a view there is nothing to stop, and the call does nothing.
  if (TesseraView* view = tesseraView()) view->stopRender();
}
