#pragma once
// A row of a table: a reuse identifier, a text label, a content view that holds the row's controls (so
// a control's superview's superview is its cell), an accessory and an editing accessory (drawn in the
// row's right end: a checkmark, a chevron, or a round detail button), and in editing mode a delete
// control that, tapped, shows the confirmation button.
// Threads: main thread only.

#include <memory>
#include <string>

#include "device/ui/Button.h"
#include "device/ui/Label.h"
#include "device/ui/View.h"

namespace farview::device {

class TableView;

enum class CellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

class TableViewCell : public View {
 public:
  static constexpr double kEditingInset = 32;
  static constexpr double kAccessoryWidth = 20;

  explicit TableViewCell(std::string reuseIdentifier = "");

  const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
  Label& textLabel() { return *m_textLabel; }
  View& contentView() { return *m_contentView; }
  CellAccessory accessoryType = CellAccessory::None;
  CellAccessory editingAccessoryType = CellAccessory::None;
  bool isEditing() const { return m_editing; }
  // The delete control and its confirmation button while editing (null otherwise).
  Button* deleteControl() const { return m_deleteControl.get(); }
  Button* confirmationButton() const { return m_confirmButton.get(); }
  TableView* tableView() const { return m_table; }

  void layoutSubviews() override;
  // The accessory of the mode the cell is in, drawn beside the content view (a cell always draws, so
  // that an accessory taken away is painted over).
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesBegan(const TouchSet&) override {}
  void touchesMoved(const TouchSet&) override {}
  void touchesCancelled(const TouchSet&) override {}

 private:
  friend class TableView;
  void setEditingMode(bool editing);
  CellAccessory shownAccessory() const { return m_editing ? editingAccessoryType : accessoryType; }

  std::string m_reuseIdentifier;
  std::shared_ptr<View> m_contentView;
  std::shared_ptr<Label> m_textLabel;
  std::shared_ptr<Button> m_deleteControl;
  std::shared_ptr<Button> m_confirmButton;
  bool m_editing = false;
  TableView* m_table = nullptr;  // set while the cell is in a table (the table owns it then)
};

}  // namespace farview::device
