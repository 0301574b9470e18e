#pragma once
// `PageListController`: the open pages (tabs) of the current session as the server announces them, in
// the server's index order, and the screen that lists them: one row a page, the top page checkmarked,
// always in editing mode so that every row can be tapped (show that page) or deleted (close it). The
// list changes only from the server's messages: a deleted row stays until the server reports the page
// closed.
// The main screen is reached through `PageListHost`, held weakly (the main screen owns the list).
// Records are shared: a record dropped while it is the current page lives as long as the view
// controller keeps it.
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "binding/TesseraPageInfo.h"
#include "device/ui/TableView.h"
#include "device/ui/ViewController.h"

// What the page list needs of the main screen and its remote view controller.
class PageListHost {
 public:
  virtual ~PageListHost() = default;
  // The remote view controller's new record for a page (name and host rectangle), geometry set.
  virtual std::shared_ptr<TesseraPageInfo> initNewPage(const std::string& name, int x, int y, int width,
                                                       int height) = 0;
  // The remote view controller draws and maps touches with `page` from now on.
  virtual void setCurrentPage(const std::shared_ptr<TesseraPageInfo>& page) = 0;
  // Sends "show %d" / "close %d" for the row and dismisses the list.
  virtual void windowSelect(int index) = 0;
  virtual void windowClose(int index) = 0;
};

class PageListController : public farview::device::ViewController,
                           public farview::device::TableViewDataSource,
                           public farview::device::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "Cell";
  static constexpr const char* kMissingTitle = "ERROR GETTING PAGE TITLE";

  PageListController() = default;

  void setMainController(std::weak_ptr<PageListHost> host) { m_mainController = std::move(host); }

  // The pages of the current session; index = the server's page index.
  const std::vector<std::shared_ptr<TesseraPageInfo>>& pages() const { return m_pages; }
  int topPage() const { return m_topPage; }

  // A new session: an empty list. The top page and the table stay as they are.
  void createPages();
  void newPage(const std::string& name, int x, int y, int width, int height);
  void pageChangedName(int index, const std::string& name);
  void pageClosed(int index);
  void pageFocused(int index);
  void reload();

  farview::device::TableView* tableView() const { return m_table.get(); }

  // The screen.
  void loadView() override;
  void viewWillAppear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(farview::device::InterfaceOrientation) override { return true; }

  // The table.
  int numberOfRows(farview::device::TableView& table, int section) override;
  std::shared_ptr<farview::device::TableViewCell> cellForRow(farview::device::TableView& table,
                                                             farview::device::IndexPath path) override;
  void commitDelete(farview::device::TableView& table, farview::device::IndexPath path) override;
  void didSelectRow(farview::device::TableView& table, farview::device::IndexPath path) override;

 private:
  // 0 <= index < count, compared unsigned so that every negative index is out of range.
  bool inRange(int index) const;

  std::vector<std::shared_ptr<TesseraPageInfo>> m_pages;
  int m_topPage = 0;
  std::weak_ptr<PageListHost> m_mainController;
  std::shared_ptr<farview::device::TableView> m_table;  // also the screen's view
};
