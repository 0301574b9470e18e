#pragma once
// The content of the pad's option picker popover: one wheel over an Options item's "Values". It starts
// at the row of the item's current value (row 0 when the value is not among them); selecting a row sets
// `pickerIndex`, which the settings screen applies when the popover is dismissed.
// Threads: the main thread only; no lock.

#include <memory>

#include "app/settings/SettingsTree.h"
#include "device/ui/Picker.h"
#include "device/ui/ViewController.h"

namespace farview::app {

class PickerController : public device::ViewController,
                         public device::PickerDataSource,
                         public device::PickerDelegate {
 public:
  // The row of `value` among `values`; 0 when it is not there.
  static int rowOfValue(const SettingsItem& item);
  // The Options item's value at `index`; none when the index lies outside its "Values".
  static std::optional<std::string> valueAt(const SettingsItem& item, int index);

  const ItemRef& pickerItem() const { return m_pickerItem; }
  // Shows `item`'s choices, at the row of its current value.
  void setPickerItem(ItemRef item);
  int pickerIndex() const { return m_pickerIndex; }
  device::Picker& pickerView();

  void loadView() override;
  bool shouldAutorotateToInterfaceOrientation(device::InterfaceOrientation) override { return true; }

  int numberOfComponents(device::Picker& picker) override { return 1; }
  int numberOfRows(device::Picker& picker, int component) override;
  std::string titleForRow(device::Picker& picker, int row, int component) override;
  void didSelectRow(device::Picker& picker, int row, int component) override { m_pickerIndex = row; }

 private:
  ItemRef m_pickerItem;
  int m_pickerIndex = 0;
  std::shared_ptr<device::Picker> m_picker;
};

}  // namespace farview::app
