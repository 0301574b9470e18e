// TesseraPageInfo: a new page takes the device's orientation; the fields are stored as given; the
// orientation converts between the device's values and the engine's.
#include <gtest/gtest.h>

#include <functional>

#include "binding/TesseraPageInfo.h"
#include "tests/binding/ClientApiRig.h"

namespace {

using farview::device::InterfaceOrientation;

// Uses the process-wide client platform, and skips when that platform was created by another test.
class TesseraPageInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    platform = farview::test::clientPlatform();
    if (platform == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test";
  }
  void TearDown() override {
    // Restores portrait so a later test does not start in an orientation left by this one.
    if (platform) platform->setInterfaceOrientation(InterfaceOrientation::Portrait);
  }
  Tessera::PlatformiOS* platform = nullptr;
};

TEST_F(TesseraPageInfoTest, FieldsAndOrientations) {
  struct Case {
    const char* what;
    InterfaceOrientation device;           // the device's orientation at creation
    std::function<void(TesseraPageInfo&)> change;
    int engineOrientation;                 // the record's value afterwards
    int orientation;                       // what the page reports
  };
  // Page values map to engine values as 1 to 0, 2 to 1, 3 to 3, 4 to 2 and 0 to -1; e.g. a device
  // in landscape left gives engine 2, which the page reports as 4.
  const Case cases[] = {
      {"new in landscape left", InterfaceOrientation::LandscapeLeft, [](TesseraPageInfo&) {}, 2, 4},
      {"new in portrait", InterfaceOrientation::Portrait, [](TesseraPageInfo&) {}, 0, 1},
      {"set 4", InterfaceOrientation::Portrait, [](TesseraPageInfo& p) { p.setOrientation(4); }, 2, 4},
      {"set 3", InterfaceOrientation::Portrait, [](TesseraPageInfo& p) { p.setOrientation(3); }, 3, 3},
      {"set 2", InterfaceOrientation::Portrait, [](TesseraPageInfo& p) { p.setOrientation(2); }, 1, 2},
      {"set 0", InterfaceOrientation::Portrait, [](TesseraPageInfo& p) { p.setOrientation(0); }, -1, 0},
  };
  for (const Case& c : cases) {
    platform->setInterfaceOrientation(c.device);
    std::shared_ptr<TesseraPageInfo> page = TesseraPageInfo::pageInfo();
    c.change(*page);
    EXPECT_EQ(c.engineOrientation, page->cppPageInfo().orientation) << c.what;
    EXPECT_EQ(c.orientation, page->orientation()) << c.what;
    // The engine record points back to its wrapper.
    EXPECT_EQ(page.get(), page->cppPageInfo().owner) << c.what;
    EXPECT_EQ("", page->name()) << c.what;
    EXPECT_EQ(0.0f, page->srcX()) << c.what;
    EXPECT_EQ(1.0f, page->scale()) << c.what;
  }

  // Names and floats are stored as given: no name is "", no clamping.
  std::shared_ptr<TesseraPageInfo> page = TesseraPageInfo::pageInfo();
  // A UTF-8 name, stored byte for byte.
  page->setName("Seite \xE2\x80\x93 eins");
  EXPECT_EQ("Seite \xE2\x80\x93 eins", page->cppPageInfo().name);
  page->setName("");
  EXPECT_EQ("", page->name());
  page->setScale(0.0f);
  page->setSrcX(-5.5f);
  page->setSrcY(7.25f);
  page->setSrcWidth(1e6f);
  page->setSrcHeight(0.0f);
  page->setClientOffsetX(-1.0f);
  page->setClientOffsetY(3.5f);
  const Tessera::PageInfo& record = page->cppPageInfo();
  // Zero scale, negative offsets and large widths are all kept as set: nothing is clamped.
  EXPECT_EQ((std::vector<float>{0.0f, -5.5f, 7.25f, 1e6f, 0.0f, -1.0f, 3.5f}),
            (std::vector<float>{record.scale, record.srcX, record.srcY, record.srcWidth, record.srcHeight,
                                record.clientOffsetX, record.clientOffsetY}));
  page->setScale(-2.0f);
  EXPECT_EQ(-2.0f, page->scale());
}

TEST_F(TesseraPageInfoTest, AnOrientationOutsideTheTableIsLoggedThenAsserted) {
  // The threadsafe style runs the death test in a fresh run of the test binary rather than in a
  // plain fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::shared_ptr<TesseraPageInfo> page = TesseraPageInfo::pageInfo();
  // A page value outside the table is logged with its number, then asserted.
  EXPECT_DEATH(page->setOrientation(9), "iosOrientation: 9");
  // An engine value outside the table, written straight into the record, makes orientation() log
  // it and assert.
  page->cppPageInfo().orientation = 7;
  EXPECT_DEATH(page->orientation(), "orientation: 7");
}

}  // namespace
