/*
 * Maps an Options item's Values to a one-wheel picker, row to value and back, with this controller
 * as the wheel's data source and delegate.
 */
#include "app/settings/PickerController.h"

#include <algorithm>

namespace farview::app {

int PickerController::rowOfValue(const SettingsItem& item) {
  const std::string* value = std::get_if<std::string>(&item.value);
  // No Values, or a value that is not a string, gives row 0; with Values a, b and value b the row
  // is 1.
  if (!item.values || value == nullptr) return 0;
  auto found = std::find(item.values->begin(), item.values->end(), *value);
  return found == item.values->end() ? 0 : static_cast<int>(found - item.values->begin());
}

std::optional<std::string> PickerController::valueAt(const SettingsItem& item, int index) {
  if (!item.values || index < 0 || index >= static_cast<int>(item.values->size())) return std::nullopt;
  return (*item.values)[static_cast<std::size_t>(index)];
}

device::Picker& PickerController::pickerView() {
  // Asking for the view runs loadView when needed, so m_picker exists before it is used.
  view();
  return *m_picker;
}

void PickerController::loadView() {
  m_picker = device::View::make<device::Picker>(device::Rect(0, 0, 320, 216));
  auto self = std::static_pointer_cast<PickerController>(shared_from_this());
  // The aliasing pointers share ownership of this controller, which must already be held by a
  // shared_ptr.
  m_picker->setDataSource(std::shared_ptr<device::PickerDataSource>(self, self.get()));
  m_picker->setDelegate(std::shared_ptr<device::PickerDelegate>(self, self.get()));
  setView(m_picker);
}

void PickerController::setPickerItem(ItemRef item) {
  m_pickerItem = std::move(item);
  m_pickerIndex = m_pickerItem ? rowOfValue(*m_pickerItem) : 0;
  pickerView().reloadAllComponents();
  // An empty list has no row 0 to select.
  if (pickerView().numberOfRows(0) > 0) pickerView().selectRow(m_pickerIndex, 0, false);
}

int PickerController::numberOfRows(device::Picker&, int) {
  return m_pickerItem && m_pickerItem->values ? static_cast<int>(m_pickerItem->values->size()) : 0;
}

std::string PickerController::titleForRow(device::Picker&, int row, int) {
  return m_pickerItem ? valueAt(*m_pickerItem, row).value_or("") : std::string();
}

}  // namespace farview::app
