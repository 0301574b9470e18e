#pragma once
// Makes the settings screens' custom cells: reuses a cell the table has for the identifier, else builds
// one in code with the parts the screens find by tag (label 2, control 3; the button cell's button 2).
// Each kind of cell keeps its historical name as its reuse identifier. Labels and button titles shrink
// their font to fit down to 11 points, then truncate in the middle.
// Threads: the main thread only; no lock.

#include <memory>
#include <string>
#include <vector>

#include "device/ui/Button.h"
#include "device/ui/Label.h"
#include "device/ui/SegmentedControl.h"
#include "device/ui/TableView.h"
#include "device/ui/TextField.h"

namespace farview::app {

struct CustomCellTextData {
  std::shared_ptr<device::TableViewCell> cell;
  device::Label* label;
  device::TextField* field;
};
struct CustomCellSegmentedData {
  std::shared_ptr<device::TableViewCell> cell;
  device::Label* label;
  device::SegmentedControl* segmented;
};
struct CustomCellPickerData {
  std::shared_ptr<device::TableViewCell> cell;
  device::Label* label;
  device::Button* button;
};
struct CustomCellButtonData {
  std::shared_ptr<device::TableViewCell> cell;
  device::Button* button;
};

class CustomCellLoader {
 public:
  static constexpr const char* kTextCell = "CustomCellText";
  static constexpr const char* kSegmentedCell = "CustomCellSegmented";
  static constexpr const char* kPickerCell = "CustomCellPicker";
  static constexpr const char* kButtonCell = "CustomCellButton";
  static constexpr int kLabelTag = 2;
  static constexpr int kControlTag = 3;
  static constexpr int kButtonTag = 2;  // the button cell's one control
  static constexpr double kMinimumFontSize = 11;
  // Where the control of a labelled cell stands, in the cell's content.
  static constexpr double kLabelWidth = 110;

  CustomCellTextData reuseOrLoadCellText(device::TableView& table, const std::string& labelText,
                                         const std::string& valueText, bool isPassword);
  // The segments are `segments` in order; the one titled `value` is selected. An empty label gives the
  // control the label's room too (its right edge stays).
  CustomCellSegmentedData reuseOrLoadCellSegmented(device::TableView& table, const std::string& labelText,
                                                   const std::vector<std::string>& segments, const std::string& value);
  CustomCellPickerData reuseOrLoadCellPicker(device::TableView& table, const std::string& labelText,
                                             const std::string& buttonText);
  CustomCellButtonData reuseOrLoadCellButton(device::TableView& table, const std::string& buttonText);

 private:
  // The table's reusable cell of that identifier, else a new one made by `build`.
  template <typename Build>
  std::shared_ptr<device::TableViewCell> reuseOr(device::TableView& table, const char* identifier, Build build);
};

}  // namespace farview::app
