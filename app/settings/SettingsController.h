#pragma once
// One settings table screen over one Settings object: the root screen shows the application's tree, a
// sub-screen the sections of a Subsection item (a nested Settings sharing its nodes). Rows show the
// visible items by kind; edits are recorded in the process-wide pending table and applied one main-loop
// turn later by changeSettings, which also runs the items' actions and opens their addresses, then
// reloads this screen and every screen below it; a field being edited keeps what was typed into it
// meanwhile. Nothing is saved here: saving and cancelling belong to the screen that presents the
// settings.
// Threads: the main thread only; the pending table is used on the main thread alone, without a lock.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/CustomCellLoader.h"
#include "app/settings/PickerController.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsActions.h"
#include "device/ui/ActionSheet.h"
#include "device/ui/NavigationBar.h"
#include "device/ui/Popover.h"
#include "device/ui/TableView.h"
#include "device/ui/TextField.h"
#include "device/ui/ViewController.h"

namespace farview::app {

class SettingsController : public device::ViewController,
                           public device::TableViewDataSource,
                           public device::TableViewDelegate,
                           public device::TextFieldDelegate,
                           public device::ActionSheetDelegate,
                           public device::PopoverDelegate {
 public:
  // The changes not applied yet, by item name in the order first recorded; none for a button press.
  using PendingChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

  SettingsController(std::shared_ptr<Settings> settings, std::shared_ptr<SettingsActions> actionDelegate);

  const std::shared_ptr<Settings>& settings() const { return m_settings; }
  const std::shared_ptr<SettingsActions>& settingsActionDelegate() const { return m_actionDelegate; }
  SettingsController* parentSettingsController() const { return m_parent.get(); }
  const std::optional<std::string>& lastSetting() const { return m_lastSetting; }
  device::TableView& tableView();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(device::InterfaceOrientation orientation) override;

  // Data source and delegate: every index counts visible sections and items only.
  int numberOfSections(device::TableView& table) override;
  int numberOfRows(device::TableView& table, int section) override;
  std::shared_ptr<device::TableViewCell> cellForRow(device::TableView& table, device::IndexPath path) override;
  std::string titleForHeader(device::TableView& table, int section) override;
  std::string titleForFooter(device::TableView& table, int section) override;
  void didSelectRow(device::TableView& table, device::IndexPath path) override;

  // Opens a Subsection or Paragraph screen, or focuses a text row's field; other kinds do nothing.
  void selectItem(const ItemRef& item, bool animated);

  // Text fields: the return key does nothing; beginning remembers the item, ending records its text.
  void textFieldDidBeginEditing(device::TextField& field) override;
  void textFieldDidEndEditing(device::TextField& field) override;
  bool textFieldShouldReturn(device::TextField& field) override { return false; }

  // Records a change (none: a button press) and applies it at the next main-loop turn.
  void modifyItem(const SettingsItem& item, std::optional<std::string> value);
  // Applies the pending table, runs actions and addresses, reloads the screens, refocuses.
  void changeSettings();

  static PendingChanges& pendingChanges();

  // Option pickers. A pad shows a popover (320 by 216) of `pickerController`; a phone an action sheet
  // (320 by 493) holding a container (320 by 260) with a bar titled "Select <name>" and the wheel. Both
  // start at the row of the item's value (row 0 when it is not among "Values"). Confirming applies the
  // selected choice, cancelling nothing; a row outside "Values" applies nothing.
  void showPicker(device::Control& button);
  void cancelPicker();
  void confirmPicker();
  void actionSheetDidDismissWithButtonIndex(device::ActionSheet& sheet, int index) override;
  void popoverDidDismiss(device::Popover& popover) override;
  PickerController& pickerController() { return *m_pickerController; }
  PickerController& phonePicker() { return *m_phonePicker; }
  device::NavigationBar* pickerNavigationBar() const { return m_pickerNavBar.get(); }
  std::shared_ptr<device::ActionSheet> pickerActionSheet() const { return m_pickerActionSheet.lock(); }
  const std::shared_ptr<device::Popover>& popover() const { return m_popover; }

 private:
  std::shared_ptr<SettingsController> self();
  // The item of the row whose cell holds `control` (its superview's superview); null when none.
  ItemRef itemForControl(device::View& control);
  // Sends `events` of a cell's control to `action` of this screen, while it lives.
  void wire(device::Control& control, void (SettingsController::*action)(device::Control&), unsigned events);
  void segmentChanged(device::Control& control);
  void buttonPushed(device::Control& control);
  void endEditingInWindow();
  // The text field of this screen being edited: its item, text and selection.
  struct EditedField {
    std::string name;
    std::u16string text;
    device::TextRange selection;
  };
  std::optional<EditedField> editedField();
  // The field of a text row of this screen, when its cell is shown.
  device::TextField* textFieldOf(const ItemRef& item);
  // Applies `value` to the open picker's item (when there is one) and reloads its row.
  void applyPicked(std::optional<std::string> value);
  void makePhonePicker();

  std::shared_ptr<Settings> m_settings;
  std::shared_ptr<SettingsActions> m_actionDelegate;
  std::shared_ptr<SettingsController> m_parent;  // the screen this one was opened from; keeps it alive
  std::optional<std::string> m_lastSetting;
  std::unique_ptr<CustomCellLoader> m_customCellLoader;
  std::shared_ptr<device::TableView> m_table;

  std::shared_ptr<PickerController> m_pickerController = std::make_shared<PickerController>();  // the pad's
  std::shared_ptr<PickerController> m_phonePicker = std::make_shared<PickerController>();       // the phone's wheel
  std::shared_ptr<device::View> m_pickerContainer;       // the phone picker: bar and wheel
  std::shared_ptr<device::NavigationBar> m_pickerNavBar;
  std::weak_ptr<device::ActionSheet> m_pickerActionSheet;  // the system keeps it while it is shown
  std::shared_ptr<device::Popover> m_popover;
  ItemRef m_pickerItem;                        // the Options item whose picker is open
  std::optional<device::IndexPath> m_pickerPath;  // its row, while a picker is open
};

}  // namespace farview::app
