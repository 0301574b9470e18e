// The settings screens' cells built in code: reuse identifiers, tags, fitted fonts, segment layout.

#include <gtest/gtest.h>

#include "app/settings/CustomCellLoader.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"

namespace farview::app {
namespace {

// Each reuseOrLoad call returns its cell together with pointers to its subviews, which are checked
// against the tags the cell's content view carries.
TEST(CustomCellLoader, CellsCarryTheirNamesTagsAndFittedFonts) {
  // The loop and application are declared first, so they exist before any view is built and are
  // destroyed after the cells.
  device::MainLoop loop{device::MainLoop::ClockMode::Virtual};
  device::Application application(loop, device::DeviceProfile::phone());
  device::TableView table(device::Rect(0, 0, 320, 460));
  CustomCellLoader loader;

  CustomCellTextData text = loader.reuseOrLoadCellText(table, "E-mail", "me@example.com", false);
  // The last argument selects secure text entry, as the two field checks below show.
  CustomCellTextData password = loader.reuseOrLoadCellText(table, "Password", "pw", true);
  CustomCellPickerData picker = loader.reuseOrLoadCellPicker(table, "Level", "b");
  CustomCellButtonData button = loader.reuseOrLoadCellButton(table, "Log In");
  EXPECT_EQ("CustomCellText", text.cell->reuseIdentifier());
  EXPECT_EQ("CustomCellPicker", picker.cell->reuseIdentifier());
  EXPECT_EQ("CustomCellButton", button.cell->reuseIdentifier());
  // Labels carry tag 2 and inputs tag 3, while the button cell's button carries tag 2.
  EXPECT_EQ(text.label, text.cell->contentView().viewWithTag(2));
  EXPECT_EQ(text.field, text.cell->contentView().viewWithTag(3));
  EXPECT_EQ(picker.button, picker.cell->contentView().viewWithTag(3));
  EXPECT_EQ(button.button, button.cell->contentView().viewWithTag(2));
  EXPECT_EQ("me@example.com", text.field->textUtf8());
  EXPECT_FALSE(text.field->isSecureTextEntry());
  EXPECT_TRUE(password.field->isSecureTextEntry());
  EXPECT_EQ("b", picker.button->title());
  EXPECT_EQ("Log In", button.button->title());
  // Every label, button titles included, shrinks its font to fit its width, down to 11 at the
  // smallest.
  for (device::Label* label : {text.label, picker.label, &picker.button->titleLabel(), &button.button->titleLabel()}) {
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_EQ(11, label->minimumFontSize());
  }
}

TEST(CustomCellLoader, SegmentsFollowTheChoicesAndAnEmptyLabelWidensTheControlLeftward) {
  device::MainLoop loop{device::MainLoop::ClockMode::Virtual};
  device::Application application(loop, device::DeviceProfile::phone());
  device::TableView table(device::Rect(0, 0, 320, 460));
  CustomCellLoader loader;

  // The selected choice is found by its position among the choices: "Group" is index 1.
  CustomCellSegmentedData labelled = loader.reuseOrLoadCellSegmented(table, "Using", {"Account", "Group", "Device"}, "Group");
  EXPECT_EQ("CustomCellSegmented", labelled.cell->reuseIdentifier());
  EXPECT_EQ(labelled.segmented, labelled.cell->contentView().viewWithTag(3));
  EXPECT_EQ(3, labelled.segmented->numberOfSegments());
  EXPECT_EQ("Device", labelled.segmented->titleForSegment(2));
  EXPECT_EQ(1, labelled.segmented->selectedSegmentIndex());
  const device::Rect withLabel = labelled.segmented->frame();

  // An empty label, and a selection that matches no choice, leaves no segment selected.
  CustomCellSegmentedData bare = loader.reuseOrLoadCellSegmented(table, "", {"On", "Off"}, "Maybe");
  EXPECT_EQ(2, bare.segmented->numberOfSegments());
  EXPECT_EQ(device::SegmentedControl::kNoSegment, bare.segmented->selectedSegmentIndex());
  const device::Rect widened = bare.segmented->frame();
  // Without a label the control starts where the label does and keeps its right edge, so it grows
  // only leftward.
  EXPECT_EQ(bare.label->frame().x(), widened.x());
  EXPECT_EQ(withLabel.maxX(), widened.maxX());
  EXPECT_LT(widened.x(), withLabel.x());
}

}  // namespace
}  // namespace farview::app
