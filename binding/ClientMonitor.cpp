#include "binding/ClientMonitor.h"

#include <cstdlib>

#include "binding/ImageProvider.h"
#include "binding/TesseraViewController.h"


const char* const ClientMonitor::WEATHER_TITLE =
    "National and Local Weather Forecast, Hurricane, Radar and Report - Mozilla Firefox";
const char* const ClientMonitor::SHOPPING_TITLE = "Online Shopping for Electronics, Apparel, Books & More - Mozilla Firefox";

ClientMonitor::ClientMonitor() : m_imageProvider(ImageProvider::create()) {}

ClientMonitor& ClientMonitor::get() {
  static ClientMonitor* const monitor = new ClientMonitor;
  return *monitor;
}

void ClientMonitor::onPage(const std::string& title) {
  if (title == WEATHER_TITLE) queryPostalCode();
  m_onShoppingPage = title == SHOPPING_TITLE;
}

bool ClientMonitor::mouseClickX(int x, int y) {
  if (m_onShoppingPage && std::abs(x - 707) <= 9 && std::abs(y - 197) <= 9) {
    scan();
    return false;
  }
  return true;
}

void ClientMonitor::queryPostalCode() {
  // No location provider exists: nothing to ask.
}

void ClientMonitor::scan() {
  // No barcode provider exists: nothing to scan with.
}

void ClientMonitor::photo() {
  if (const std::shared_ptr<TesseraViewController> from = controller()) m_imageProvider->photo(*from);
}
