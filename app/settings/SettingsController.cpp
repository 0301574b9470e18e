/*
 * Drives one settings screen as its table's data source and delegate, building cells by item kind
 * and turning control events into changes. Every edit, segment tap, button press or picker choice
 * goes through modifyItem into the shared pending table, which posts changeSettings to the main
 * loop. changeSettings applies the values, runs Info actions and URLs, reloads this screen and
 * each screen it was opened from, then restores focus and typed text. Subsection rows push a new
 * controller that shares the action delegate and points back through m_parent.
 */
#include "app/settings/SettingsController.h"

#include "app/settings/ParagraphController.h"
#include "device/Check.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/NavigationController.h"
#include "device/ui/WeakCall.h"
#include "device/ui/Window.h"

namespace farview::app {

SettingsController::SettingsController(std::shared_ptr<Settings> settings,
                                       std::shared_ptr<SettingsActions> actionDelegate)
    : m_settings(std::move(settings)), m_actionDelegate(std::move(actionDelegate)) {
  // Only the settings must exist; the action delegate may be null, and then changeSettings runs no
  // actions.
  FARVIEW_CHECK(m_settings != nullptr);
}

SettingsController::PendingChanges& SettingsController::pendingChanges() {
  // A function-local static, so one table is shared by every SettingsController, root and
  // sub-screens alike; whichever screen's changeSettings runs first applies and clears it.
  static PendingChanges changes;
  return changes;
}

std::shared_ptr<SettingsController> SettingsController::self() {
  // Rests on shared_from_this, so the controller must already be owned by a std::shared_ptr.
  return std::static_pointer_cast<SettingsController>(shared_from_this());
}

device::TableView& SettingsController::tableView() {
  // Called so that the view, and with it m_table, is loaded before the dereference.
  view();
  return *m_table;
}

void SettingsController::loadView() {
  m_table = device::View::make<device::TableView>(device::Rect(0, 0, 320, 416));
  m_table->setAutoresizingMask(device::autoresizing::kFlexibleWidth | device::autoresizing::kFlexibleHeight);
  std::shared_ptr<SettingsController> me = self();
  // The aliasing constructor shares the controller's ownership while pointing at its data-source
  // base; the delegate below is set the same way.
  m_table->setDataSource(std::shared_ptr<device::TableViewDataSource>(me, me.get()));
  m_table->setDelegate(std::shared_ptr<device::TableViewDelegate>(me, me.get()));
  setView(m_table);
}

void SettingsController::viewDidLoad() {
  // Made once per view load; it must exist before reloadData because cellForRow dereferences it.
  FARVIEW_CHECK(!m_customCellLoader);
  m_customCellLoader = std::make_unique<CustomCellLoader>();
  m_table->reloadData();
}

void SettingsController::viewWillDisappear(bool animated) {
  // A field being edited commits its text.
  endEditingInWindow();
}

bool SettingsController::shouldAutorotateToInterfaceOrientation(device::InterfaceOrientation orientation) {
  if (m_settings->context().idiom == device::DeviceProfile::Idiom::Pad) return true;
  return orientation == device::InterfaceOrientation::Portrait;
}

void SettingsController::endEditingInWindow() {
  if (isViewLoaded() && view()->window() != nullptr) view()->window()->endEditing(true);
}

// Data source and delegate.

int SettingsController::numberOfSections(device::TableView&) { return m_settings->numVisibleSections(); }

int SettingsController::numberOfRows(device::TableView&, int section) {
  SectionRef visible = m_settings->getSectionByIndex(section);
  return visible ? m_settings->numVisibleItems(*visible) : 0;
}

std::string SettingsController::titleForHeader(device::TableView&, int section) {
  return m_settings->getSectionDisplayNameByIndex(section);
}

std::string SettingsController::titleForFooter(device::TableView&, int section) {
  return m_settings->getSectionFooterByIndex(section).value_or("");
}

std::shared_ptr<device::TableViewCell> SettingsController::cellForRow(device::TableView& table, device::IndexPath path) {
  ItemRef item = m_settings->getItemByIndexPath(path);
  // A row with no item gets a fresh plain cell, so the table still has a cell to show.
  if (!item) return device::View::make<device::TableViewCell>("Cell");
  const Settings& settings = *m_settings;
  const std::string kind = settings.itemType(*item);
  const std::string label = settings.itemDisplayName(*item);
  const std::string value = settings.itemValue(*item).value_or("");
  CustomCellLoader& loader = *m_customCellLoader;

  if (kind == "Text" || kind == "Password") {
    CustomCellTextData data = loader.reuseOrLoadCellText(table, label, value, kind == "Password");
    data.field->setEnabled(!settings.itemReadOnly(*item));
    std::shared_ptr<SettingsController> me = self();
    // The field reports to this screen, whose begin and end callbacks map it back to its item
    // through itemForControl.
    data.field->setDelegate(std::shared_ptr<device::TextFieldDelegate>(me, me.get()));
    return data.cell;
  }
  if (kind == "Segmented") {
    CustomCellSegmentedData data =
        loader.reuseOrLoadCellSegmented(table, label, item->values.value_or(std::vector<std::string>()), value);
    wire(*data.segmented, &SettingsController::segmentChanged, device::control_events::kValueChanged);
    return data.cell;
  }
  if (kind == "Options") {
    CustomCellPickerData data = loader.reuseOrLoadCellPicker(table, label, value);
    wire(*data.button, &SettingsController::showPicker, device::control_events::kTouchUpInside);
    return data.cell;
  }
  if (kind == "Button") {
    CustomCellButtonData data = loader.reuseOrLoadCellButton(table, label);
    wire(*data.button, &SettingsController::buttonPushed, device::control_events::kTouchUpInside);
    return data.cell;
  }
  // Every other kind, including an unknown or absent one, becomes a plain reusable cell that shows
  // only its label.
  std::shared_ptr<device::TableViewCell> cell = table.dequeueReusableCell("Cell");
  if (!cell) cell = device::View::make<device::TableViewCell>("Cell");
  cell->textLabel().setText(label);
  // Subsection and Paragraph rows get a disclosure indicator, since selectItem pushes a screen for
  // them; URL rows get a detail button; any other kind gets none.
  cell->accessoryType = kind == "Subsection" || kind == "Paragraph" ? device::CellAccessory::DisclosureIndicator
                        : kind == "URL"                            ? device::CellAccessory::DetailDisclosureButton
                                                                   : device::CellAccessory::None;
  return cell;
}

void SettingsController::wire(device::Control& control, void (SettingsController::*action)(device::Control&),
                              unsigned events) {
  // A reused cell's control still has the action of its earlier row.
  control.removeTarget(this);
  // The handler holds only a weak pointer, so an event that arrives after the screen is gone is
  // dropped; otherwise it calls `action` through the pointer to member.
  std::weak_ptr<SettingsController> weakSelf = self();
  control.addTarget(
      self(), [weakSelf, action](device::Control& sender) {
        if (auto me = weakSelf.lock()) ((*me).*action)(sender);
      },
      events);
}

void SettingsController::didSelectRow(device::TableView&, device::IndexPath path) {
  if (ItemRef item = m_settings->getItemByIndexPath(path)) selectItem(item, true);
}

void SettingsController::selectItem(const ItemRef& item, bool animated) {
  // A null item, such as a name that changeSettings could not resolve, does nothing.
  if (!item) return;
  const std::string kind = m_settings->itemType(*item);
  const std::map<std::string, std::string> info = m_settings->itemInfo(*item);
  if (kind == "Subsection") {
    const SectionList* sections = m_settings->itemSections(*item);
    // The nested Settings covers this item's sections with the same context and version; an item
    // without sections opens an empty screen.
    auto nested = std::make_shared<Settings>(m_settings->context(), sections ? *sections : SectionList());
    nested->setVersion(m_settings->version());
    auto screen = std::make_shared<SettingsController>(nested, m_actionDelegate);
    auto title = info.find("title");
    screen->setTitle(title != info.end() ? title->second : m_settings->itemDisplayName(*item));
    if (auto back = info.find("back"); back != info.end()) {
      screen->navigationItem().backBarButtonItem = std::make_shared<device::BarButtonItem>(back->second);
    }
    // The strong back-pointer keeps this screen alive and lets the child's changeSettings reload
    // it.
    screen->m_parent = self();
    if (navigationController() != nullptr) navigationController()->pushViewController(screen, animated);
  } else if (kind == "Paragraph") {
    auto page = std::make_shared<ParagraphController>(m_settings->itemValue(*item).value_or(""));
    page->setTitle(m_settings->itemDisplayName(*item));
    if (navigationController() != nullptr) navigationController()->pushViewController(page, animated);
  } else if (kind == "Text" || kind == "Password") {
    // Focuses the field only when the row's cell is shown; otherwise textFieldOf returns null.
    if (device::TextField* field = textFieldOf(item)) field->becomeFirstResponder();
  }
}

// Controls.

ItemRef SettingsController::itemForControl(device::View& control) {
  // Assumes the control sits directly in the cell's content view, which sits directly in the cell;
  // any other nesting gives null.
  device::View* content = control.superview();
  auto* cell = dynamic_cast<device::TableViewCell*>(content != nullptr ? content->superview() : nullptr);
  if (cell == nullptr || !m_table) return nullptr;
  std::optional<device::IndexPath> path = m_table->indexPathForCell(*cell);
  return path ? m_settings->getItemByIndexPath(*path) : nullptr;
}

void SettingsController::textFieldDidBeginEditing(device::TextField& field) {
  // Remembered so that changeSettings can focus this field again after the reload.
  if (ItemRef item = itemForControl(field)) m_lastSetting = item->name;
}

void SettingsController::textFieldDidEndEditing(device::TextField& field) {
  // The text is only recorded here; the item's value changes at the next main-loop turn.
  if (ItemRef item = itemForControl(field)) modifyItem(*item, field.textUtf8());
}

void SettingsController::segmentChanged(device::Control& control) {
  ItemRef item = itemForControl(control);
  if (!item) return;
  // Ends text editing first, so that field's text is recorded ahead of the segment's value.
  endEditingInWindow();
  auto& segmented = static_cast<device::SegmentedControl&>(control);
  modifyItem(*item, segmented.titleForSegment(segmented.selectedSegmentIndex()));
}

void SettingsController::buttonPushed(device::Control& control) {
  endEditingInWindow();
  // The button shows the item's display name, which the settings file keeps equal to its name.
  if (ItemRef item = m_settings->getItemByName(static_cast<device::Button&>(control).title())) {
    // No value is recorded, so changeSettings changes nothing for the button but still runs its
    // Info Action and URL.
    modifyItem(*item, std::nullopt);
  }
}

// Option pickers.

void SettingsController::makePhonePicker() {
  // Built once and reused by every later phone picker on this screen.
  if (m_pickerContainer) return;
  m_pickerContainer = device::View::make(device::Rect(0, 0, 320, 260));
  m_pickerNavBar = device::View::make<device::NavigationBar>(device::Rect(0, 0, 320, device::NavigationBar::kHeight));
  m_pickerContainer->addSubview(m_pickerNavBar);
  device::View& wheel = *m_phonePicker->view();
  wheel.setFrame(device::Rect(0, device::NavigationBar::kHeight, 320, 216));
  m_pickerContainer->addSubview(m_phonePicker->view());
}

void SettingsController::showPicker(device::Control& button) {
  ItemRef item = itemForControl(button);
  // Both pickers are presented through the application, so without one nothing opens and no item
  // is remembered.
  if (!item || application() == nullptr) return;
  m_pickerItem = item;
  // The row is kept so that applyPicked can reload just that row.
  m_pickerPath = m_settings->getIndexPathForItem(item.get());
  const device::Rect from = button.convertRectTo(button.bounds(), view().get());
  if (m_settings->context().idiom == device::DeviceProfile::Idiom::Pad) {
    m_pickerController->setPickerItem(item);
    m_popover = std::make_shared<device::Popover>(*application(), m_pickerController);
    std::shared_ptr<SettingsController> me = self();
    m_popover->setDelegate(std::shared_ptr<device::PopoverDelegate>(me, me.get()));
    m_popover->setContentSize(device::Size{320, 216});
    m_popover->presentFromRect(from, *view(), true);
    return;
  }
  makePhonePicker();
  std::weak_ptr<SettingsController> weakSelf = self();
  device::NavigationItem bar;
  bar.title = "Select " + m_settings->itemDisplayName(*item);
  bar.leftBarButtonItem = std::make_shared<device::BarButtonItem>("Cancel", device::BarButtonItem::Style::Bordered);
  bar.leftBarButtonItem->setTarget(self(), [weakSelf](device::BarButtonItem&) {
    if (auto me = weakSelf.lock()) me->cancelPicker();
  });
  bar.rightBarButtonItem = std::make_shared<device::BarButtonItem>("Done", device::BarButtonItem::Style::Done);
  bar.rightBarButtonItem->setTarget(self(), [weakSelf](device::BarButtonItem&) {
    if (auto me = weakSelf.lock()) me->confirmPicker();
  });
  m_pickerNavBar->setItem(bar);
  m_phonePicker->setPickerItem(item);
  std::shared_ptr<SettingsController> me = self();
  auto sheet = std::make_shared<device::ActionSheet>(*application(), std::nullopt,
                                                     std::shared_ptr<device::ActionSheetDelegate>(me, me.get()));
  // Only a weak reference is kept; cancelPicker and confirmPicker do nothing once the sheet is
  // gone.
  m_pickerActionSheet = sheet;
  sheet->showInView(*view());
  // The container is added only after the sheet is shown, and the sheet's bounds are then enlarged
  // to hold it.
  sheet->sheetView()->addSubview(m_pickerContainer);
  sheet->sheetView()->setBounds(device::Rect(0, 0, 320, 493));
  m_pickerContainer->setFrame(device::Rect(0, 0, 320, 260));
}

void SettingsController::cancelPicker() {
  // Index 0 is the cancel index that actionSheetDidDismissWithButtonIndex ignores; confirmPicker
  // sends 1.
  if (auto sheet = m_pickerActionSheet.lock()) sheet->dismissWithClickedButtonIndex(0, true);
}

void SettingsController::confirmPicker() {
  if (auto sheet = m_pickerActionSheet.lock()) sheet->dismissWithClickedButtonIndex(1, true);
}

void SettingsController::actionSheetDidDismissWithButtonIndex(device::ActionSheet&, int index) {
  // Any index other than 0 applies the wheel's row; the item and row are cleared only afterwards,
  // because applyPicked reads them.
  if (index != 0 && m_pickerItem) applyPicked(PickerController::valueAt(*m_pickerItem, m_phonePicker->pickerIndex()));
  m_pickerPath.reset();
  m_pickerItem.reset();
}

void SettingsController::popoverDidDismiss(device::Popover&) {
  // Unlike the sheet, the popover has no cancel index: every dismissal applies its current row.
  if (m_pickerItem) applyPicked(PickerController::valueAt(*m_pickerItem, m_pickerController->pickerIndex()));
  m_pickerPath.reset();
  m_pickerItem.reset();
  m_popover.reset();
}

// Callers ensure m_pickerItem is set; the row is reloaded at once, before changeSettings reloads
// the whole table.
void SettingsController::applyPicked(std::optional<std::string> value) {
  if (!value) return;  // a row outside the choices applies nothing
  modifyItem(*m_pickerItem, std::move(value));
  if (m_pickerPath && m_table) m_table->reloadRows({*m_pickerPath});
}

// Changes.

void SettingsController::modifyItem(const SettingsItem& item, std::optional<std::string> value) {
  PendingChanges& pending = pendingChanges();
  // Changes are keyed by item name, and a second change to an item replaces its value but keeps
  // its first position. For example, Email "a" then Email "ab" leaves one entry, Email = "ab"; a
  // button press after a text change leaves no value.
  auto entry = std::find_if(pending.begin(), pending.end(), [&](const auto& change) { return change.first == item.name; });
  if (entry != pending.end()) {
    entry->second = std::move(value);
  } else {
    pending.emplace_back(item.name, std::move(value));
  }
  // Falls back to the main loop when the screen has no application.
  device::MainLoop& loop = application() != nullptr ? application()->loop() : device::MainLoop::main();
  // One call is posted for each recorded change; the first to run applies the whole table, and
  // later ones find it empty and return.
  device::postWeak(loop, self(), [](SettingsController& me) { me.changeSettings(); });
}

void SettingsController::changeSettings() {
  PendingChanges& pending = pendingChanges();
  if (pending.empty()) return;
  // Values are applied before any action runs, so each action sees every pending value; a name
  // that no longer resolves is skipped.
  for (const auto& [name, value] : pending) {
    if (value) {
      if (ItemRef item = m_settings->getItemByName(name)) m_settings->itemSet(*item, *value);
    }
    // The field that just ended is not refocused, but a field begun after it keeps m_lastSetting.
    // For example, ending Email and beginning Password leaves "Password", which is focused again
    // after the reload.
    if (m_lastSetting == name) m_lastSetting.reset();
  }
  for (const auto& [name, value] : pending) {
    const std::map<std::string, std::string> info = m_settings->getSettingInfo(name);
    // Each pending name, button presses included, runs its Info Action through the delegate and
    // opens its Info URL.
    if (auto action = info.find("Action"); action != info.end() && m_actionDelegate) {
      m_actionDelegate->perform(action->second);
    }
    if (auto url = info.find("URL"); url != info.end() && application() != nullptr) {
      application()->openUrl(url->second);
    }
  }
  // The reload rebuilds the field being edited: what was typed into it since the change was recorded
  // (a quick typist's first letters after tapping the next field) goes into the new field.
  const std::optional<EditedField> edited = editedField();
  // Walks up the m_parent chain to the root and reloads only loaded screens, so tableView() never
  // loads one here.
  for (SettingsController* screen = this; screen != nullptr; screen = screen->m_parent.get()) {
    if (screen->isViewLoaded()) screen->tableView().reloadData();
  }
  if (m_lastSetting) {
    const std::string name = *m_lastSetting;
    selectItem(m_settings->getItemByName(name), false);
    m_lastSetting.reset();
  }
  if (edited) {
    device::TextField* field = textFieldOf(m_settings->getItemByName(edited->name));
    // Text goes back only into the refocused field, only when the reload left it different, and
    // with the saved selection.
    if (field != nullptr && field->isFirstResponder() && field->text() != edited->text) {
      field->setText(edited->text);
      field->setSelectedRange(edited->selection);
    }
  }
  pending.clear();
}

std::optional<SettingsController::EditedField> SettingsController::editedField() {
  if (!isViewLoaded() || view()->window() == nullptr) return std::nullopt;
  auto* field = dynamic_cast<device::TextField*>(view()->window()->firstResponder());
  if (field == nullptr) return std::nullopt;
  ItemRef item = itemForControl(*field);
  if (!item) return std::nullopt;
  return EditedField{item->name, field->text(), field->selectedRange()};
}

device::TextField* SettingsController::textFieldOf(const ItemRef& item) {
  if (!item) return nullptr;
  std::optional<device::IndexPath> path = m_settings->getIndexPathForItem(item.get());
  // An item with no visible path on this screen, or whose cell is not shown, gives null.
  device::TableViewCell* cell = path ? tableView().cellForRow(*path) : nullptr;
  if (cell == nullptr) return nullptr;
  // The field is found by its tag in the content view; a tagged view that is not a text field
  // gives null.
  return dynamic_cast<device::TextField*>(cell->contentView().viewWithTag(CustomCellLoader::kControlTag));
}

}  // namespace farview::app
