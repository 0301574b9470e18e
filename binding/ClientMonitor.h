#pragma once
// The process-wide page monitor: told the title of every page that becomes current or is renamed, and
// asked before every click whether it may go to the host. On the shopping site's home page one spot of
// 19 by 19 page pixels around (707, 197) asks for a barcode scan instead of a click; the weather page
// asks for the postal code. The location and barcode providers are empty places: calls to them do
// nothing. `controller` is the view controller that last had a connection attached (held weakly): the
// providers present their screens from it and send through its connection's session client while that
// client runs.
// Threads: main thread only. Made on first use, never freed.

#include <memory>
#include <string>

class ImageProvider;
class TesseraViewController;

class ClientMonitor {
 public:
  static const char* const WEATHER_TITLE;
  static const char* const SHOPPING_TITLE;

  static ClientMonitor& get();

  // The view controller the providers present from and send through; null when none or gone.
  std::shared_ptr<TesseraViewController> controller() const { return m_controller.lock(); }
  void setController(const std::shared_ptr<TesseraViewController>& controller) { m_controller = controller; }

  void onPage(const std::string& title);
  // False swallows the click (a barcode scan was asked for).
  bool mouseClickX(int x, int y);
  void queryPostalCode();
  void scan();
  // The image provider's picker, presented from `controller`.
  void photo();

  bool onShoppingPage() const { return m_onShoppingPage; }
  ImageProvider& imageProvider() const { return *m_imageProvider; }

 private:
  ClientMonitor();

  std::shared_ptr<ImageProvider> m_imageProvider;
  bool m_onShoppingPage = false;
  std::weak_ptr<TesseraViewController> m_controller;
};
