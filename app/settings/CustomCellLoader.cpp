/*
 * Builds and refills the four kinds of settings cell. Each call takes a cell from the table by
 * reuse identifier, or builds one through reuseOr, and finds its label and control by tag. It then
 * overwrites every value the cell shows, so a reused cell never keeps the last row's text, secure
 * entry, segments or selection. Frames are fixed for a 320-point row, and the controls widen with
 * it.
 */
#include "app/settings/CustomCellLoader.h"

namespace farview::app {

namespace {

// The cells are laid out for a row 320 points wide; the table gives each row its own width, and a
// cell's control (field, segments, picker button or the button cell's button) stretches with the row
// while the label keeps its place.
constexpr double kCellWidth = 320;
// The control starts 120 points in (10 + 110), which leaves a 4-point gap after the 106-point
// label. Its frame is 190 wide (320 - 120 - 10) before the row stretches it.
constexpr double kControlX = 10 + CustomCellLoader::kLabelWidth;
const device::Rect kLabelFrame(10, 0, CustomCellLoader::kLabelWidth - 4, device::TableView::kRowHeight);
const device::Rect kControlFrame(kControlX, 7, kCellWidth - kControlX - 10, 30);

template <typename T>
std::shared_ptr<T> makeStretching(const device::Rect& frame) {
  auto view = device::View::make<T>(frame);
  view->setAutoresizingMask(device::autoresizing::kFlexibleWidth);
  return view;
}

void shrinkToFit(device::Label& label) {
  label.setAdjustsFontSizeToFitWidth(true);
  label.setMinimumFontSize(CustomCellLoader::kMinimumFontSize);
}

std::shared_ptr<device::Label> makeLabel() {
  auto label = device::View::make<device::Label>(kLabelFrame);
  label->setTag(CustomCellLoader::kLabelTag);
  shrinkToFit(*label);
  return label;
}

std::shared_ptr<device::Button> makeButton(const device::Rect& frame, int tag) {
  auto button = makeStretching<device::Button>(frame);
  button->setTag(tag);
  shrinkToFit(button->titleLabel());
  return button;
}

template <typename T>
T* part(device::TableViewCell& cell, int tag) {
  // The search is by tag inside the content view; a part that is missing or of another class comes
  // back null through dynamic_cast.
  return dynamic_cast<T*>(cell.contentView().viewWithTag(tag));
}

}  // namespace

template <typename Build>
std::shared_ptr<device::TableViewCell> CustomCellLoader::reuseOr(device::TableView& table, const char* identifier,
                                                                 Build build) {
  // build runs only for a new cell. A reused cell keeps the parts and stretched frames it was
  // given before, so callers set every shown value afresh.
  if (std::shared_ptr<device::TableViewCell> cell = table.dequeueReusableCell(identifier)) return cell;
  auto cell = device::View::make<device::TableViewCell>(identifier);
  build(cell->contentView());
  return cell;
}

CustomCellTextData CustomCellLoader::reuseOrLoadCellText(device::TableView& table, const std::string& labelText,
                                                         const std::string& valueText, bool isPassword) {
  auto cell = reuseOr(table, kTextCell, [](device::View& content) {
    content.addSubview(makeLabel());
    auto field = makeStretching<device::TextField>(kControlFrame);
    field->setTag(kControlTag);
    field->autocorrection = false;
    field->autocapitalization = false;
    content.addSubview(field);
  });
  CustomCellTextData data{cell, part<device::Label>(*cell, kLabelTag), part<device::TextField>(*cell, kControlTag)};
  data.label->setText(labelText);
  data.field->setText(valueText);
  // Secure entry is set both ways, since a reused cell may have shown a password row before.
  data.field->setSecureTextEntry(isPassword);
  return data;
}

CustomCellSegmentedData CustomCellLoader::reuseOrLoadCellSegmented(device::TableView& table,
                                                                   const std::string& labelText,
                                                                   const std::vector<std::string>& segments,
                                                                   const std::string& value) {
  auto cell = reuseOr(table, kSegmentedCell, [](device::View& content) {
    content.addSubview(makeLabel());
    auto segmented = makeStretching<device::SegmentedControl>(kControlFrame);
    segmented->setTag(kControlTag);
    content.addSubview(segmented);
  });
  CustomCellSegmentedData data{cell, part<device::Label>(*cell, kLabelTag),
                               part<device::SegmentedControl>(*cell, kControlTag)};
  data.label->setText(labelText);
  device::SegmentedControl& control = *data.segmented;
  // Segments are rebuilt each time because a reused control still holds the previous row's titles.
  control.removeAllSegments();
  for (const std::string& title : segments) control.insertSegment(title, control.numberOfSegments());
  control.setSelectedSegmentIndex(device::SegmentedControl::kNoSegment);
  for (int i = 0; i < control.numberOfSegments(); ++i) {
    // Every match selects, so with titles A, B, A and value A the last one, index 2, wins; with no
    // match nothing is selected.
    if (control.titleForSegment(i) == value) control.setSelectedSegmentIndex(i);
  }
  // Without a label the control starts where the label would, else where it was made; its right edge
  // stays where the row's width put it.
  const double x = labelText.empty() ? kLabelFrame.x() : kControlFrame.x();
  // On a fresh cell the right edge is 310 (120 + 190), so an empty label gives x 10 and width 300.
  // Reading maxX from the current frame keeps the width the table gave and undoes an earlier row's
  // x.
  const double right = control.frame().maxX();
  control.setFrame(device::Rect(x, kControlFrame.y(), right - x, kControlFrame.height()));
  return data;
}

CustomCellPickerData CustomCellLoader::reuseOrLoadCellPicker(device::TableView& table, const std::string& labelText,
                                                             const std::string& buttonText) {
  auto cell = reuseOr(table, kPickerCell, [](device::View& content) {
    content.addSubview(makeLabel());
    content.addSubview(makeButton(kControlFrame, kControlTag));
  });
  CustomCellPickerData data{cell, part<device::Label>(*cell, kLabelTag), part<device::Button>(*cell, kControlTag)};
  data.label->setText(labelText);
  data.button->setTitle(buttonText);
  return data;
}

CustomCellButtonData CustomCellLoader::reuseOrLoadCellButton(device::TableView& table, const std::string& buttonText) {
  auto cell = reuseOr(table, kButtonCell, [](device::View& content) {
    // The button spans the row less 10 points on each side, 300 wide and 34 high, and stretches
    // with the row.
    content.addSubview(makeButton(device::Rect(10, 5, kCellWidth - 20, 34), kButtonTag));
  });
  CustomCellButtonData data{cell, part<device::Button>(*cell, kButtonTag)};
  data.button->setTitle(buttonText);
  return data;
}

}  // namespace farview::app
