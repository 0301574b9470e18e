#pragma once
// A table of rows in sections, every row laid out in the scroll content. The data source gives the
// counts, the titles and the cells; the delegate hears selections. Reloading (all or some rows) takes
// the old cells out of the table first (a text field editing in one resigns, and its row is then not
// found), then asks the data source for the new cells. In editing mode every row shows a delete
// control; tapping it and then its confirmation asks the data source to commit the deletion (the row
// stays until the data source changes). Cells can be reused by identifier. A section's header title
// shows above its rows and its footer title below them, wrapped over as many lines as it needs. Rows
// and titles take the table's width, also when the table is resized (a turned screen).
// Threads: main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ui/Label.h"
#include "device/ui/ScrollView.h"
#include "device/ui/TableViewCell.h"

namespace farview::device {

struct IndexPath {
  int section = 0;
  int row = 0;
  bool operator==(const IndexPath&) const = default;
  bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
};

class TableView;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView& table) { return 1; }
  virtual int numberOfRows(TableView& table, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) = 0;
  virtual std::string titleForHeader(TableView& table, int section) { return {}; }
  virtual std::string titleForFooter(TableView& table, int section) { return {}; }
  virtual void commitDelete(TableView& table, IndexPath path) {}
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual void didSelectRow(TableView& table, IndexPath path) {}
};

class TableView : public ScrollView {
 public:
  static constexpr double kRowHeight = 44;
  static constexpr double kHeaderHeight = 30;
  static constexpr double kSectionTitleSize = 13;  // a header's or footer's title, in points

  explicit TableView(Rect frame = {});

  void setDataSource(const std::shared_ptr<TableViewDataSource>& source) { m_dataSource = source; }
  void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) { m_delegate = delegate; }
  void reloadData();
  void reloadRows(const std::vector<IndexPath>& paths);
  // A cell that left the table with this identifier, or null (the caller makes one).
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
  TableViewCell* cellForRow(IndexPath path) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  int numberOfSections() const { return static_cast<int>(m_rowCounts.size()); }
  int numberOfRows(int section) const;
  // The row's rectangle in the table's content.
  Rect rectForRow(IndexPath path) const;
  // Moves the content so that the row is wholly visible.
  void scrollToRow(IndexPath path);

  bool isEditing() const { return m_editing; }
  void setEditing(bool editing, bool animated);

  // A cell was tapped outside its controls.
  void cellTapped(TableViewCell& cell);
  void deleteConfirmed(TableViewCell& cell);

 private:
  void takeOut(IndexPath path);
  void placeCell(IndexPath path);
  void layoutRows();
  // The titles of the sections' headers and footers, from the data source, shown behind the rows.
  void placeSectionTitles(TableViewDataSource& source);
  // Places the section titles for the table's width (a footer's height follows its wrapping).
  void layoutSectionTitles();
  void boundsSizeChanged(Size old) override;
  double footerHeight(int section) const;

  std::weak_ptr<TableViewDataSource> m_dataSource;
  std::weak_ptr<TableViewDelegate> m_delegate;
  std::vector<int> m_rowCounts;
  std::vector<double> m_footerHeights;  // per section: 0 without a footer title
  struct SectionTitle {
    int section;
    bool footer;
    std::shared_ptr<Label> label;
  };
  std::vector<SectionTitle> m_sectionTitles;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> m_cells;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reusable;
  bool m_editing = false;
};

}  // namespace farview::device
