/*
 * Checks a table view against a test data source: the order in which reloads take out and ask for
 * cells, how taps reach a row or a control inside it, deletion in editing mode, and where
 * accessories are drawn. Source serves two sections. It logs every cell request, every reuse,
 * selection and deletion, and the end of editing of a text field it places in row 0.1. TableSetup
 * builds the table in the fixture's root view, wires Source as both data source and delegate, and
 * loads the table once. Each test therefore starts with three cells already made.
 */
#include <gtest/gtest.h>

#include "device/ui/Screen.h"
#include "device/ui/TableView.h"
#include "device/ui/TextField.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;
using Log = std::vector<std::string>;

// Section 0 always has two rows and section 1 has rowsInSecond. Every cell uses the reuse
// identifier "row", so a dequeued cell may come from any row.
class Source : public TableViewDataSource, public TableViewDelegate, public TextFieldDelegate {
 public:
  explicit Source(Log& log) : m_log(log) {}
  int numberOfSections(TableView&) override { return 2; }
  int numberOfRows(TableView&, int section) override { return section == 0 ? 2 : rowsInSecond; }
  std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath p) override {
    m_log.push_back("cell " + name(p));
    auto cell = table.dequeueReusableCell("row");
    m_log.push_back(cell ? "reused" : "new");
    if (!cell) cell = View::make<TableViewCell>("row");
    cell->textLabel().setText(name(p));
    cell->accessoryType = p == checked ? CellAccessory::Checkmark : CellAccessory::None;
    cell->editingAccessoryType = p == checked && checkedWhileEditing ? CellAccessory::Checkmark : CellAccessory::None;
    if (p == IndexPath{0, 1}) {
      // Each configuration of row 0.1 makes a new field and points field and fieldTable at it, so
      // tests reach the latest one.
      field = View::make<TextField>(Rect(150, 5, 150, 30));
      // The delegate is Source itself, reached through the weak self. self must be set before the
      // first cell request, or the lock yields no object.
      field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(shared_from_self()));
      cell->contentView().addSubview(field);
      fieldTable = &table;
    }
    return cell;
  }
  void didSelectRow(TableView&, IndexPath p) override { m_log.push_back("select " + name(p)); }
  void commitDelete(TableView&, IndexPath p) override { m_log.push_back("delete " + name(p)); }
  void textFieldDidEndEditing(TextField& f) override {
    // The row of a field is found through its superview's superview, its cell.
    auto* cell = dynamic_cast<TableViewCell*>(f.superview()->superview());
    // During reloadData the old cell is already out of the table, so no path is found and "none"
    // is logged.
    auto path = cell && fieldTable ? fieldTable->indexPathForCell(*cell) : std::nullopt;
    m_log.push_back(std::string("field ended, row ") + (path ? name(*path) : "none"));
  }
  std::shared_ptr<Source> shared_from_self() { return self.lock(); }
  static std::string name(IndexPath p) { return std::to_string(p.section) + "." + std::to_string(p.row); }
  int rowsInSecond = 1;
  // {-1, -1} matches no row, so no cell starts with a checkmark.
  IndexPath checked{-1, -1};  // the row with the checkmark
  // The editing accessory is a checkmark only for the checked row, and only while this is set.
  bool checkedWhileEditing = false;
  std::shared_ptr<TextField> field;
  TableView* fieldTable = nullptr;
  std::weak_ptr<Source> self;

 private:
  Log& m_log;
};

struct TableSetup {
  // self is set before reloadData because the first cellForRow call already needs it.
  explicit TableSetup(UiFixture& ui) {
    source = std::make_shared<Source>(log);
    source->self = source;
    table = View::make<TableView>(Rect(0, 0, 320, 150));
    ui.rootView().addSubview(table);
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
  }
  Log log;
  std::shared_ptr<Source> source;
  std::shared_ptr<TableView> table;
};

TEST(Tables, ReloadTakesOldCellsOutBeforeAskingForNewOnes) {
  UiFixture ui;
  TableSetup t(ui);
  // The first load finds nothing to reuse: three new cells, for 0.0, 0.1 and 1.0.
  EXPECT_EQ((Log{"cell 0.0", "new", "cell 0.1", "new", "cell 1.0", "new"}), t.log);
  // Gives the field focus so that the reload below has an editing field to end.
  ASSERT_TRUE(t.source->field->becomeFirstResponder());
  t.log.clear();
  t.table->reloadData();
  // The field ends editing before any cell is asked for, and by then its cell has no path. All
  // three cells come back from the reuse queue.
  EXPECT_EQ((Log{"field ended, row none", "cell 0.0", "reused", "cell 0.1", "reused", "cell 1.0", "reused"}), t.log);

  t.log.clear();
  TableViewCell* before = t.table->cellForRow(IndexPath{1, 0});
  t.table->reloadRows({IndexPath{1, 0}});
  EXPECT_EQ((Log{"cell 1.0", "reused"}), t.log);
  // Passes when the old cell has left the table or is still the cell shown at 1.0. An old cell
  // never keeps a path while another cell shows its row.
  EXPECT_FALSE(t.table->indexPathForCell(*before) && t.table->cellForRow(IndexPath{1, 0}) != before);
}

TEST(Tables, TappingARowSelectsItButATapOnItsControlGoesToTheControl) {
  UiFixture ui;
  TableSetup t(ui);
  // The reload makes five rows in all, more than the 150-point-high table shows at once.
  t.source->rowsInSecond = 3;
  t.table->reloadData();
  t.log.clear();
  ASSERT_TRUE(ui.driver.tapRow(*t.table, IndexPath{0, 1}));
  ASSERT_TRUE(ui.driver.tapRow(*t.table, IndexPath{1, 2}));  // below the visible part: scrolled to first
  EXPECT_GT(t.table->contentOffset().y, 0);
  // Scrolls back so that row 0.1 and its field are in place for the tap.
  t.table->setContentOffset(Point{0, 0});
  ui.driver.tap(*t.source->field);
  // The tap on the field added no select entry: it went to the control.
  EXPECT_EQ((Log{"select 0.1", "select 1.2"}), t.log);
  EXPECT_TRUE(t.source->field->isFirstResponder());
}

TEST(Tables, EditingModeDeletesThroughTheDataSourceOnly) {
  UiFixture ui;
  TableSetup t(ui);
  t.table->setEditing(true, false);
  t.log.clear();
  ASSERT_TRUE(ui.driver.tapDeleteControl(*t.table, IndexPath{0, 0}));
  ASSERT_TRUE(ui.driver.tapRow(*t.table, IndexPath{1, 0}));  // selection allowed while editing
  EXPECT_EQ((Log{"delete 0.0", "select 1.0"}), t.log);
  EXPECT_NE(nullptr, t.table->cellForRow(IndexPath{0, 0})) << "the row stays until the data source changes";
  t.table->setEditing(false, false);
  // Outside editing mode the delete control can no longer be tapped.
  EXPECT_FALSE(ui.driver.tapDeleteControl(*t.table, IndexPath{0, 0}));
}

// How many pixels of a screen rectangle (in points, at scale 2) are close to the checkmark's blue.
int checkmarkPixels(const RgbaImage& image, Rect area) {
  int count = 0;
  // Points become pixels at scale 2: a rectangle from x 280 to 320 points scans pixel columns 560
  // to 639.
  for (int y = static_cast<int>(area.minY() * 2); y < static_cast<int>(area.maxY() * 2); ++y) {
    for (int x = static_cast<int>(area.minX() * 2); x < static_cast<int>(area.maxX() * 2); ++x) {
      const uint8_t* p = image.at(x, y);
      // A pixel counts when each of its first three channels is within 29 of the reference value.
      if (std::abs(p[0] - 51) < 30 && std::abs(p[1] - 79) < 30 && std::abs(p[2] - 133) < 30) ++count;
    }
  }
  return count;
}

TEST(Tables, TheAccessoryOfTheCellsModeIsDrawnAtTheRowsRightEnd) {
  UiFixture ui;
  Screen screen(ui.app);
  TableSetup t(ui);
  t.source->checked = IndexPath{0, 1};
  t.table->reloadData();
  // A row's accessory column on the screen (window coordinates are the screen's).
  auto accessoryOf = [&](IndexPath path) {
    TableViewCell* cell = t.table->cellForRow(path);
    EXPECT_NE(cell, nullptr);
    // Converting to nullptr gives window coordinates. The column starts kAccessoryWidth + 8 points
    // left of the cell's right edge, e.g. at 320 - kAccessoryWidth - 8 in a 320-point row.
    const Point origin = cell->convertPointTo(
        Point{cell->bounds().width() - TableViewCell::kAccessoryWidth - 8, 0}, nullptr);
    return Rect(origin.x, origin.y, TableViewCell::kAccessoryWidth + 8, cell->bounds().height());
  };
  // More than 20 matching pixels count as a drawn checkmark.
  EXPECT_GT(checkmarkPixels(screen.render(), accessoryOf(IndexPath{0, 1})), 20) << "the checked row";
  EXPECT_EQ(checkmarkPixels(screen.render(), accessoryOf(IndexPath{0, 0})), 0) << "another row";

  // While editing, the editing accessory shows: none here.
  t.table->setEditing(true, false);
  // The row's accessoryType is still a checkmark, but in editing mode its editingAccessoryType,
  // None here, is drawn.
  EXPECT_EQ(checkmarkPixels(screen.render(), accessoryOf(IndexPath{0, 1})), 0);
  t.source->checkedWhileEditing = true;
  // The reload is needed because the accessory types are set only in cellForRow.
  t.table->reloadData();
  EXPECT_GT(checkmarkPixels(screen.render(), accessoryOf(IndexPath{0, 1})), 20);

  // A resized table (a turned screen) gives its rows its new width: the accessory follows the right end.
  t.table->setFrame(Rect(0, 0, 240, 150));
  // The cell takes the table's new width of 240 points, so accessoryOf now looks 80 points further
  // left.
  EXPECT_EQ(240, t.table->cellForRow(IndexPath{0, 1})->frame().width());
  EXPECT_GT(checkmarkPixels(screen.render(), accessoryOf(IndexPath{0, 1})), 20);
}

}  // namespace
}  // namespace farview::device
