/*
 * Keeps a table's rows as cells placed at fixed positions in the scroll content. reloadData puts
 * every placed cell back in the reuse pools, reads the section and row counts from the data
 * source, adds the section titles (which set the footer heights), places one cell per row and then
 * sizes the content. Row positions come from rectForRow, which stacks each section as a header,
 * its rows and its footer, so m_rowCounts and m_footerHeights must be current before any cell is
 * framed. Taps and delete confirmations come from the cells by pointer and are turned back into
 * index paths before the delegate or data source hears of them.
 */
#include "device/ui/TableView.h"

#include <algorithm>

#include "device/ui/Label.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

TableView::TableView(Rect frame) : ScrollView(frame) { setBackgroundColor(Color::grey(0.94)); }

// Sections that are negative or past the counts read at the last reload have no rows.
int TableView::numberOfRows(int section) const {
  return section >= 0 && section < numberOfSections() ? m_rowCounts[static_cast<std::size_t>(section)] : 0;
}

// m_footerHeights is rebuilt by layoutSectionTitles, so a section past its size counts as having
// no footer.
double TableView::footerHeight(int section) const {
  return section >= 0 && static_cast<std::size_t>(section) < m_footerHeights.size()
             ? m_footerHeights[static_cast<std::size_t>(section)]
             : 0;
}

// Sums the whole sections above the row, then adds this section's header and the row's offset.
// Example: with sections of 2 and 3 rows and no footers, row 1 of section 1 starts at 30 + 88 + 30
// + 44 = 192. Sections beyond the counts add nothing.
Rect TableView::rectForRow(IndexPath path) const {
  double y = 0;
  for (int s = 0; s < path.section && s < numberOfSections(); ++s) {
    y += kHeaderHeight + kRowHeight * m_rowCounts[static_cast<std::size_t>(s)] + footerHeight(s);
  }
  y += kHeaderHeight + kRowHeight * path.row;
  return Rect(0, y, bounds().width(), kRowHeight);
}

// The cell leaves the map before its view leaves the hierarchy, so a text field that resigns
// during removeFromSuperview no longer finds its row through indexPathForCell. A cell with an
// empty reuse identifier is released by the table; the others wait in the pool named by their
// identifier.
void TableView::takeOut(IndexPath path) {
  auto it = m_cells.find(path);
  if (it == m_cells.end()) return;
  std::shared_ptr<TableViewCell> cell = it->second;
  m_cells.erase(it);
  cell->m_table = nullptr;
  cell->removeFromSuperview();  // a field editing in it resigns now
  cell->setEditingMode(false);
  if (!cell->reuseIdentifier().empty()) m_reusable[cell->reuseIdentifier()].push_back(cell);
}

// Nothing is placed when the data source is gone or returns null. Framing uses rectForRow, so the
// counts and footer heights must already be set.
void TableView::placeCell(IndexPath path) {
  auto source = m_dataSource.lock();
  if (!source) return;
  std::shared_ptr<TableViewCell> cell = source->cellForRow(*this, path);
  if (!cell) return;
  // A cell the data source took from the reuse pool is no longer there.
  for (auto& [id, pool] : m_reusable) std::erase(pool, cell);
  // The back pointer lets the cell report taps and delete confirmations; takeOut clears it.
  cell->m_table = this;
  cell->setFrame(rectForRow(path));
  // takeOut turns editing off, so a reused cell takes the table's current mode here.
  cell->setEditingMode(m_editing);
  m_cells[path] = cell;
  addSubview(cell);
}

void TableView::reloadData() {
  // The paths are copied first because takeOut erases from m_cells, which would break a loop over
  // the map itself.
  std::vector<IndexPath> old;
  for (auto& [path, cell] : m_cells) old.push_back(path);
  for (const IndexPath& p : old) takeOut(p);
  auto source = m_dataSource.lock();
  // With no data source the table is left with no sections and no cells.
  m_rowCounts.clear();
  if (!source) return;
  // Negative counts from the data source are treated as zero.
  const int sections = std::max(0, source->numberOfSections(*this));
  for (int s = 0; s < sections; ++s) m_rowCounts.push_back(std::max(0, source->numberOfRows(*this, s)));
  // Titles come before the cells because laying them out fills m_footerHeights, which rectForRow
  // needs to place the rows of later sections.
  placeSectionTitles(*source);
  for (int s = 0; s < sections; ++s) {
    for (int r = 0; r < m_rowCounts[static_cast<std::size_t>(s)]; ++r) placeCell(IndexPath{s, r});
  }
  layoutRows();
}

// Every listed row is taken out before any is placed, so a data source that dequeues cells can get
// the ones just released. The counts are not read again; paths past them are only removed, and
// rows that the data source adds or removes show only after reloadData.
void TableView::reloadRows(const std::vector<IndexPath>& paths) {
  for (const IndexPath& p : paths) takeOut(p);
  for (const IndexPath& p : paths) {
    if (p.section < numberOfSections() && p.row < numberOfRows(p.section)) placeCell(p);
  }
}

// The content height is the same stack of header, rows and footer per section that rectForRow
// walks.
void TableView::layoutRows() {
  double height = 0;
  for (int s = 0; s < numberOfSections(); ++s) {
    height += kHeaderHeight + kRowHeight * m_rowCounts[static_cast<std::size_t>(s)] + footerHeight(s);
  }
  setContentSize(Size{bounds().width(), height});
}

void TableView::placeSectionTitles(TableViewDataSource& source) {
  for (auto& title : m_sectionTitles) title.label->removeFromSuperview();
  m_sectionTitles.clear();
  // Headers stay on one line and align left; footers wrap over as many lines as they need and are
  // centred.
  const auto title = [&](const std::string& text, int section, bool footer) {
    auto label = View::make<Label>();
    label->setText(text);
    label->setFontSize(kSectionTitleSize);
    label->setTextColor(Color::grey(0.35));
    label->setNumberOfLines(footer ? 0 : 1);
    label->setAlignment(footer ? TextAlignment::Center : TextAlignment::Left);
    // Behind the rows: a row's own control named like a section (a segment "Account") stays in front.
    insertSubview(label, 0);
    m_sectionTitles.push_back(SectionTitle{section, footer, label});
  };
  for (int s = 0; s < numberOfSections(); ++s) {
    if (const std::string header = source.titleForHeader(*this, s); !header.empty()) title(header, s, false);
    if (const std::string footer = source.titleForFooter(*this, s); !footer.empty()) title(footer, s, true);
  }
  layoutSectionTitles();
}

// Two passes: first the footer heights of all sections, because the second pass places each title
// by rectForRow, which adds up the footers above. A footer takes its wrapped text height plus 12
// points, 6 above and 6 below its label. Example: a 320-point-wide table gives 280-point labels,
// and a footer that wraps to 34 points takes 46.
void TableView::layoutSectionTitles() {
  constexpr double kInset = 20;
  const double width = std::max(0.0, bounds().width() - 2 * kInset);
  // Sections without a footer title keep 0.
  m_footerHeights.assign(m_rowCounts.size(), 0);
  // A footer wraps to the width, so its height is known before the sections below it are placed.
  for (const SectionTitle& t : m_sectionTitles) {
    if (t.footer) m_footerHeights[static_cast<std::size_t>(t.section)] = t.label->heightForWidth(width) + 12;
  }
  for (const SectionTitle& t : m_sectionTitles) {
    // The header's top is row 0's position less the header height, which holds even for a section
    // without rows.
    const double top = rectForRow(IndexPath{t.section, 0}).minY() - kHeaderHeight;
    if (t.footer) {
      const double y = top + kHeaderHeight + kRowHeight * m_rowCounts[static_cast<std::size_t>(t.section)] + 6;
      t.label->setFrame(Rect(kInset, y, width, footerHeight(t.section) - 12));
    } else {
      t.label->setFrame(Rect(kInset, top + 4, width, kHeaderHeight - 8));
    }
  }
}

// Only a change of width relays out: rows depend on the width only through the footers' wrapping.
void TableView::boundsSizeChanged(Size old) {
  ScrollView::boundsSizeChanged(old);
  if (old.width == bounds().width()) return;
  // Rows and section titles take the table's width, as a table lays out its cells.
  layoutSectionTitles();
  for (auto& [path, cell] : m_cells) cell->setFrame(rectForRow(path));
  layoutRows();
}

// Hands out the most recently pooled cell. placeCell erases a returned cell from every pool, so a
// pooled cell that is handed out another way does not stay pooled as well.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
  auto it = m_reusable.find(identifier);
  if (it == m_reusable.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  return cell;
}

TableViewCell* TableView::cellForRow(IndexPath path) const {
  auto it = m_cells.find(path);
  return it == m_cells.end() ? nullptr : it->second.get();
}

// A linear search over the placed cells; a cell that was taken out is not found.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  for (auto& [path, c] : m_cells) {
    if (c.get() == &cell) return path;
  }
  return std::nullopt;
}

// Moves only as far as needed: up to the row's top when it lies above the visible area, or down
// until its bottom meets the view's bottom when it lies below. A row already in view leaves the
// offset unchanged.
void TableView::scrollToRow(IndexPath path) {
  const Rect row = rectForRow(path);
  const Point offset = contentOffset();
  if (row.minY() < offset.y) {
    setContentOffset(Point{offset.x, row.minY()});
  } else if (row.maxY() > offset.y + bounds().height()) {
    setContentOffset(Point{offset.x, row.maxY() - bounds().height()});
  }
}

// Cells placed later take m_editing in placeCell.
void TableView::setEditing(bool editing, bool animated) {
  m_editing = editing;
  for (auto& [path, cell] : m_cells) cell->setEditingMode(editing);
}

void TableView::cellTapped(TableViewCell& cell) {
  // The path is found before the call and the table is held by keep while the delegate runs.
  auto path = indexPathForCell(cell);
  if (!path) return;
  auto keep = self();
  tellWeak(m_delegate, [&](TableViewDelegate& d) { d.didSelectRow(*this, *path); });
}

void TableView::deleteConfirmed(TableViewCell& cell) {
  auto path = indexPathForCell(cell);
  if (!path) return;
  auto keep = self();
  tellWeak(m_dataSource, [&](TableViewDataSource& d) { d.commitDelete(*this, *path); });
}

}  // namespace farview::device
