/*
 * Keeps the session's page records in index order and shows them in a table that is always
 * editing. Page messages change the records and then reload the table when one exists. Taps and
 * deletes only go back to the host as requests, so the list itself never changes from the table.
 */
#include "app/pages/PageListController.h"

#include "binding/PlatformiOS.h"

using farview::device::IndexPath;
using farview::device::TableView;
using farview::device::TableViewCell;

bool PageListController::inRange(int index) const {
  // A negative index such as -1 becomes the largest unsigned value, so it fails the test like any
  // index past the end.
  return static_cast<unsigned>(index) < static_cast<unsigned>(m_pages.size());
}

void PageListController::createPages() { m_pages.clear(); }

void PageListController::newPage(const std::string& name, int x, int y, int width, int height) {
  auto host = m_mainController.lock();
  // Without the host no record can be made: the message is dropped and the table is not reloaded.
  if (!host) return;
  if (auto page = host->initNewPage(name, x, y, width, height)) m_pages.push_back(std::move(page));
  reload();
}

void PageListController::pageChangedName(int index, const std::string& name) {
  if (inRange(index)) m_pages[static_cast<size_t>(index)]->setName(name);
  reload();
}

void PageListController::pageClosed(int index) {
  // Erasing moves every later record down one index.
  if (inRange(index)) m_pages.erase(m_pages.begin() + index);
  reload();
}

void PageListController::pageFocused(int index) {
  // An out-of-range index is logged and leaves both the top page and the host's current page as
  // they were.
  if (!inRange(index)) {
    Tessera::PlatformiOS::instance().log("Would have crashed since index is out of bounds");
    return;
  }
  m_topPage = index;
  if (auto host = m_mainController.lock()) host->setCurrentPage(m_pages[static_cast<size_t>(index)]);
  reload();
}

void PageListController::reload() {
  if (m_table) m_table->reloadData();
}

void PageListController::loadView() {
  m_table = farview::device::View::make<TableView>();
  // The controller must already be owned by a shared_ptr. The aliasing constructors below share
  // that ownership while pointing at each interface base.
  auto self = std::static_pointer_cast<PageListController>(shared_from_this());
  m_table->setDataSource(std::shared_ptr<farview::device::TableViewDataSource>(self, self.get()));
  m_table->setDelegate(std::shared_ptr<farview::device::TableViewDelegate>(self, self.get()));
  // Editing for good: every row shows its delete control and can still be tapped.
  m_table->setEditing(true, false);
  setView(m_table);
}

void PageListController::viewWillAppear(bool animated) {
  // The table shows the rows of the moment it appears, laid out at its screen's size.
  m_table->reloadData();
}

int PageListController::numberOfRows(TableView&, int) { return static_cast<int>(m_pages.size()); }

std::shared_ptr<TableViewCell> PageListController::cellForRow(TableView& table, IndexPath path) {
  auto cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) {
    cell = farview::device::View::make<TableViewCell>(kCellIdentifier);
    cell->textLabel().setAdjustsFontSizeToFitWidth(true);
    cell->textLabel().setMinimumFontSize(11);
  }
  // A row past the list's end shows kMissingTitle instead of reading outside the vector.
  cell->textLabel().setText(inRange(path.row) ? m_pages[static_cast<size_t>(path.row)]->name() : kMissingTitle);
  const auto accessory =
      path.row == m_topPage ? farview::device::CellAccessory::Checkmark : farview::device::CellAccessory::None;
  // Both accessories are set, so the checkmark shows whether or not the table is editing.
  cell->accessoryType = accessory;
  cell->editingAccessoryType = accessory;
  return cell;
}

void PageListController::commitDelete(TableView&, IndexPath path) {
  // The row stays: it goes when the server reports the page closed.
  if (auto host = m_mainController.lock()) host->windowClose(path.row);
}

void PageListController::didSelectRow(TableView&, IndexPath path) {
  if (auto host = m_mainController.lock()) host->windowSelect(path.row);
}
