/*
 * Checks the page geometry calculation and the page list controller that mirrors the server's
 * pages. The geometry tests compare newPageGeometry against fixed cases, and against inputs that
 * must give no geometry or only finite values. PageListRig joins a PageListController to a
 * TestHost that logs every select, close and current-page call. Tests drive the list with server
 * messages (newPage, pageFocused, pageChangedName, pageClosed) and then read back the names,
 * topPage, the host's log or the table's cells. The platform object is made once per process,
 * before any rig gives the list its main controller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pages/PageGeometry.h"
#include "app/pages/PageListController.h"
#include "binding/PlatformiOS.h"
#include "tests/device/UiTestSupport.h"

namespace {

using farview::device::IndexPath;
using farview::device::test::UiFixture;
using Log = std::vector<std::string>;

// In every case the source rectangle scaled up fills the view exactly: 512 x 768 at 0.625 gives
// 320 x 480, and 300 x 390 at 1.0667 gives 320 x 416. The third case's rectangle ends at 724 + 300
// = 1024 and 378 + 390 = 768, the host's right and bottom edges. With a 0 x 0 host, the fourth
// case's origin lands at negative coordinates.
TEST(PageGeometry, ExamplesToFourDecimals) {
  const struct {
    float viewWidth, viewHeight;
    int hostWidth, hostHeight;
    PageRect page;
    PageGeometry expected;
  } cases[] = {
      {320, 480, 1024, 768, {0, 0, 1024, 768}, {256, 0, 512, 768, 0.625f}},
      {320, 480, 1024, 768, {100, 50, 400, 200}, {100, 0, 400, 600, 0.8f}},
      {320, 416, 1024, 768, {900, 700, 300, 100}, {724, 378, 300, 390, 1.0667f}},
      {320, 480, 0, 0, {0, 0, 800, 600}, {-400, -600, 400, 600, 0.8f}},
  };
  for (const auto& c : cases) {
    const auto g = newPageGeometry(c.page, c.hostWidth, c.hostHeight, c.viewWidth, c.viewHeight);
    ASSERT_TRUE(g) << c.page.x;
    // A tolerance of 5e-5 is half a unit in the fourth decimal, so expected values such as 1.0667
    // need only four decimals.
    EXPECT_NEAR(c.expected.srcX, g->srcX, 5e-5) << c.page.x;
    EXPECT_NEAR(c.expected.srcY, g->srcY, 5e-5) << c.page.x;
    EXPECT_NEAR(c.expected.srcWidth, g->srcWidth, 5e-5) << c.page.x;
    EXPECT_NEAR(c.expected.srcHeight, g->srcHeight, 5e-5) << c.page.x;
    EXPECT_NEAR(c.expected.scale, g->scale, 5e-5) << c.page.x;
  }
}

TEST(PageGeometry, NoSizeGivesNoGeometryAndTinySizesStayFinite) {
  const struct {
    PageRect page;
    float viewWidth, viewHeight;
  } none[] = {{{0, 0, 0, 600}, 320, 480},  {{0, 0, 800, 0}, 320, 480},  {{0, 0, -800, 600}, 320, 480},
              {{0, 0, 800, -1}, 320, 480}, {{0, 0, 800, 600}, 0, 480},  {{0, 0, 800, 600}, 320, 0},
              {{0, 0, 800, 600}, -320, 480}, {{0, 0, 800, 600}, 0, 0}, {{0, 0, 800, 600}, NAN, 480}};
  for (const auto& c : none) {
    EXPECT_FALSE(newPageGeometry(c.page, 1024, 768, c.viewWidth, c.viewHeight)) << c.page.width << " " << c.viewWidth;
  }
  for (const auto& page : {PageRect{0, 0, 1, 1}, PageRect{-5, -5, 1, 100000}, PageRect{3, 3, 100000, 1}}) {
    for (auto [hw, hh] : {std::pair{0, 0}, std::pair{1024, 768}, std::pair{-10, -10}}) {
      const auto g = newPageGeometry(page, hw, hh, 0.5f, 0.25f);
      ASSERT_TRUE(g);
      for (float v : {g->srcX, g->srcY, g->srcWidth, g->srcHeight, g->scale}) EXPECT_TRUE(std::isfinite(v));
    }
  }
}

// The platform object the records take their orientation from, over a scratch folder.
void ensurePlatform() {
  // Configuration is done once per process, so later rigs reuse the object the first one made.
  if (Tessera::PlatformiOS::instanceMade()) return;
  Tessera::PlatformiOS::Settings settings;
  settings.dataRoot = std::filesystem::path(::testing::TempDir()) / "farview-app-tests";
  // configure must come before instance(), which creates the object from the settings.
  Tessera::PlatformiOS::configure(settings);
  Tessera::PlatformiOS::instance();
}

// The main screen as the page list sees it: a 320 x 480 view over a 1024 x 768 host.
class TestHost : public PageListHost {
 public:
  std::shared_ptr<TesseraPageInfo> initNewPage(const std::string& name, int x, int y, int width,
                                               int height) override {
    // Every record is sized against the fixed 1024 x 768 host and 320 x 480 view, so the first
    // geometry case's numbers apply to pages made through it.
    return ::initNewPage(name, PageRect{x, y, width, height}, 1024, 768, 320, 480);
  }
  void setCurrentPage(const std::shared_ptr<TesseraPageInfo>& page) override {
    current = page;
    log.push_back("current " + page->name());
  }
  void windowSelect(int index) override { log.push_back("show " + std::to_string(index)); }
  void windowClose(int index) override { log.push_back("close " + std::to_string(index)); }
  std::shared_ptr<TesseraPageInfo> current;
  Log log;
};

struct PageListRig {
  PageListRig() {
    // The platform must exist before the list gets its host.
    ensurePlatform();
    list->setMainController(host);
  }
  void show() {
    ui.root->presentViewController(list, false);
    // Presenting completes only once the driver settles, so the table can be read after show()
    // returns.
    ui.driver.settle();
  }
  farview::device::TableView& table() { return *list->tableView(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& p : list->pages()) out.push_back(p->name());
    return out;
  }
  UiFixture ui;
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  std::shared_ptr<PageListController> list = std::make_shared<PageListController>();
};

TEST(PageList, RecordsFollowTheServersMessages) {
  PageListRig rig;
  EXPECT_EQ(0, rig.list->topPage());
  // This page matches the first geometry case, so the expected scale is 0.625 and srcX is 256.
  rig.list->newPage("a", 0, 0, 1024, 768);
  rig.list->newPage("b", 100, 50, 400, 200);
  rig.list->newPage("c", 0, 0, 0, 0);  // no size: a new record's geometry
  ASSERT_EQ(3u, rig.list->pages().size());
  EXPECT_FLOAT_EQ(0.625f, rig.list->pages()[0]->scale());
  EXPECT_FLOAT_EQ(256, rig.list->pages()[0]->srcX());
  EXPECT_FLOAT_EQ(1, rig.list->pages()[2]->scale());
  EXPECT_FLOAT_EQ(0, rig.list->pages()[2]->srcWidth());

  // Indices below zero or at or past the count are ignored by both renaming and closing.
  for (int index : {-1, 3, 1000}) {
    rig.list->pageChangedName(index, "x");
    rig.list->pageClosed(index);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), rig.names());
  rig.list->pageChangedName(1, "renamed");
  rig.list->pageFocused(2);
  EXPECT_EQ(2, rig.list->topPage());
  // topPage is an index and is not shifted on close. After page 1 closes it still reads 2,
  // although only two pages remain.
  rig.list->pageClosed(1);
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), rig.names());
  EXPECT_EQ(2, rig.list->topPage());  // survives closing
  // The current record lives on with its holder after the list drops it.
  rig.list->pageClosed(1);
  // The host holds the record through a shared_ptr, so its name is still readable after the list
  // has dropped it.
  EXPECT_EQ("c", rig.host->current->name());
  rig.list->createPages();
  EXPECT_TRUE(rig.list->pages().empty());
  EXPECT_EQ(2, rig.list->topPage());  // survives a new session
  // Only pageFocused reached the host. Server messages never cause windowSelect or windowClose.
  EXPECT_EQ((Log{"current c"}), rig.host->log);
}

TEST(PageList, FocusOutOfRangeLogsAndChangesNothing) {
  PageListRig rig;
  // -2147483647 - 1 is written this way because 2147483648 does not fit in an int. It is the
  // lowest int value, and like 0 on an empty list it must be rejected.
  for (int index : {0, -1, 1, -2147483647 - 1}) {
    ::testing::internal::CaptureStderr();
    rig.list->pageFocused(index);
    EXPECT_NE(std::string::npos,
              ::testing::internal::GetCapturedStderr().find("Would have crashed since index is out of bounds"));
  }
  rig.list->newPage("a", 0, 0, 800, 600);
  ::testing::internal::CaptureStderr();
  rig.list->pageFocused(1);
  EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
  // The rejected focus leaves topPage at its initial 0 and makes no setCurrentPage call.
  EXPECT_EQ(0, rig.list->topPage());
  EXPECT_TRUE(rig.host->log.empty());
}

TEST(PageList, TableShowsRowsWithTheCheckmarkAndSendsTapsAndDeletes) {
  PageListRig rig;
  rig.list->newPage("first page", 0, 0, 1024, 768);
  rig.list->newPage("second", 0, 0, 1024, 768);
  rig.list->newPage("third", 0, 0, 1024, 768);
  rig.list->pageFocused(1);
  // The log is cleared so that only calls driven by the table are compared below.
  rig.host->log.clear();
  rig.show();
  auto& table = rig.table();
  // The table starts in editing mode, so each row shows its delete control.
  EXPECT_TRUE(table.isEditing());
  ASSERT_EQ(3, table.numberOfRows(0));
  for (int row = 0; row < 3; ++row) {
    auto* cell = table.cellForRow(IndexPath{0, row});
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ("Cell", cell->reuseIdentifier());
    EXPECT_EQ(rig.list->pages()[static_cast<size_t>(row)]->name(), cell->textLabel().text());
    // The checkmark follows topPage (1 here) in both the normal and the editing accessory.
    const auto expected = row == 1 ? farview::device::CellAccessory::Checkmark : farview::device::CellAccessory::None;
    EXPECT_EQ(expected, cell->accessoryType) << row;
    EXPECT_EQ(expected, cell->editingAccessoryType) << row;
    EXPECT_TRUE(cell->textLabel().adjustsFontSizeToFitWidth());
    EXPECT_EQ(11, cell->textLabel().minimumFontSize());
  }
  // A title far too long for the row shrinks down to 11 points and no further.
  rig.list->pageChangedName(0, std::string(400, 'w'));
  EXPECT_EQ(11, table.cellForRow(IndexPath{0, 0})->textLabel().fittedFontSize());
  ASSERT_TRUE(rig.ui.driver.tapRow(table, IndexPath{0, 2}));
  ASSERT_TRUE(rig.ui.driver.tapDeleteControl(table, IndexPath{0, 0}));
  // A tap selects the window by its row, and a delete asks to close that row's page. Neither
  // changes the list itself.
  EXPECT_EQ((Log{"show 2", "close 0"}), rig.host->log);
  EXPECT_EQ(3, table.numberOfRows(0));  // the row stays until the server closes the page
  rig.list->pageClosed(0);
  EXPECT_EQ(2, table.numberOfRows(0));
  // The checkmark stays on row 1, now the record that was page 2.
  EXPECT_EQ(farview::device::CellAccessory::Checkmark, table.cellForRow(IndexPath{0, 1})->accessoryType);
  EXPECT_EQ("third", table.cellForRow(IndexPath{0, 1})->textLabel().text());
}

TEST(PageList, ARowWithoutARecordShowsTheErrorTitle) {
  PageListRig rig;
  rig.show();
  farview::device::TableView table;
  // An empty list asked for row 0 still returns a cell, titled with the error text.
  EXPECT_EQ("ERROR GETTING PAGE TITLE", rig.list->cellForRow(table, IndexPath{0, 0})->textLabel().text());
}

}  // namespace
