/*
 * Builds a table row's views and its editing controls, and draws its accessory. The cell holds a
 * content view with the text label; layoutSubviews narrows the content view by the editing inset
 * on the left and by the accessory width on the right, and draw paints the accessory of the
 * current mode in that right-hand space. setEditingMode, called by the table, creates or removes
 * the delete control. A tap on that control adds a confirmation button, and a tap on the
 * confirmation reports to the table through m_table.
 */
#include "device/ui/TableViewCell.h"

#include <initializer_list>

#include "device/canvas/Canvas.h"
#include "device/ui/TableView.h"

namespace farview::device {

// Starts at 320 points by the row height; the table sets the real frame when it places the cell.
TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(Rect(0, 0, 320, TableView::kRowHeight)), m_reuseIdentifier(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::white());
  m_contentView = View::make(bounds());
  m_textLabel = View::make<Label>(Rect(10, 0, 300, TableView::kRowHeight));
  m_contentView->addSubview(m_textLabel);
  addSubview(m_contentView);
}

// A call with the mode already set returns early, so the controls are never created twice.
void TableViewCell::setEditingMode(bool editing) {
  if (m_editing == editing) return;
  m_editing = editing;
  if (editing) {
    // A round red button with a white minus, as a person knows the delete control.
    m_deleteControl = View::make<Button>(Rect(6, 11, 22, 22));
    m_deleteControl->setTitle("\xe2\x88\x92");
    m_deleteControl->titleLabel().setTextColor(Color::white());
    m_deleteControl->titleLabel().setBold(true);
    m_deleteControl->titleLabel().setFontSize(18);
    m_deleteControl->setBackgroundColor(Color{0.85, 0.1, 0.1, 1});
    m_deleteControl->layer().cornerRadius = 11;
    m_deleteControl->layer().borderWidth = 1.5;
    m_deleteControl->layer().borderColor = Color::white();
    // The accessibility label takes the text at the moment editing begins; later text changes
    // leave it as it is.
    m_deleteControl->setAccessibilityLabel("Delete " + m_textLabel->text());
    m_deleteControl->addAction(
        [this](Control&) {
          // Another tap on the delete control while the confirmation is showing does nothing.
          if (m_confirmButton) return;
          // Placed 70 points in from the right edge, at the cell's width at the time of the tap.
          m_confirmButton = View::make<Button>(Rect(bounds().width() - 70, 7, 64, 30));
          m_confirmButton->setTitle("Delete");
          m_confirmButton->titleLabel().setTextColor(Color::white());
          m_confirmButton->setBackgroundColor(Color{0.85, 0.1, 0.1, 1});
          m_confirmButton->layer().cornerRadius = 5;
          m_confirmButton->addAction(
              [this](Control&) {
                // A cell that is out of a table (m_table cleared by takeOut) ignores the
                // confirmation.
                if (m_table) m_table->deleteConfirmed(*this);
              },
              control_events::kTouchUpInside);
          addSubview(m_confirmButton);
        },
        control_events::kTouchUpInside);
    addSubview(m_deleteControl);
  } else {
    // Both buttons leave the view and are released, and their actions capturing this go with them.
    if (m_deleteControl) m_deleteControl->removeFromSuperview();
    if (m_confirmButton) m_confirmButton->removeFromSuperview();
    m_deleteControl.reset();
    m_confirmButton.reset();
  }
  // Lays out at once, so the content view moves by the editing inset and the accessory of the new
  // mode is redrawn.
  setNeedsLayout();
  layoutIfNeeded();
}

void TableViewCell::layoutSubviews() {
  const Rect b = bounds();
  const double left = m_editing ? kEditingInset : 0;
  // Space on the right is kept only while the accessory of the current mode is not None.
  const double right = shownAccessory() == CellAccessory::None ? 0 : kAccessoryWidth;
  m_contentView->setFrame(Rect(left, 0, std::max(0.0, b.width() - left - right), b.height()));
  m_textLabel->setFrame(Rect(10, 0, std::max(0.0, m_contentView->bounds().width() - 20), b.height()));
  // The accessory may have changed with the row the cell now shows.
  setNeedsDisplay();
}

namespace {

// Strokes the open line through `points` in `colour`.
void strokeLine(Canvas& canvas, const Color& colour, std::initializer_list<Point> points) {
  // Moves to the first point and draws lines through the rest; a single point gives no line.
  canvas.setStrokeColor(colour);
  canvas.beginPath();
  bool first = true;
  for (const Point& p : points) {
    if (first) {
      canvas.moveTo(p.x, p.y);
    } else {
      canvas.lineTo(p.x, p.y);
    }
    first = false;
  }
  canvas.strokePath();
}

}  // namespace

// Draws only the accessory; the content view covers the rest. Example: in a 320 by 44 row, x is
// 294 and y is 22, so the checkmark runs from (297, 22) down to (302, 28) and up to (312, 14).
void TableViewCell::draw(Canvas& canvas, const Rect&) {
  const Rect b = bounds();
  // The accessory's column: kAccessoryWidth points left of the right margin, centred in the row.
  const double x = b.width() - kAccessoryWidth - 6;
  const double y = b.height() / 2;
  // The state is saved so that the line width, cap and join set here do not carry over to later
  // drawing.
  canvas.saveState();
  canvas.setLineWidth(2.5);
  canvas.setLineCap(LineCap::Round);
  canvas.setLineJoin(LineJoin::Round);
  switch (shownAccessory()) {
    case CellAccessory::Checkmark:
      strokeLine(canvas, Color{0.20, 0.31, 0.52, 1}, {{x + 3, y}, {x + 8, y + 6}, {x + 18, y - 8}});
      break;
    case CellAccessory::DisclosureIndicator:
      strokeLine(canvas, Color{0.5, 0.5, 0.5, 1}, {{x + 8, y - 6}, {x + 14, y}, {x + 8, y + 6}});
      break;
    case CellAccessory::DetailDisclosureButton:
      canvas.setFillColor(Color{0.14, 0.44, 0.85, 1});
      canvas.fillEllipse(Rect(x + 1, y - 9, 18, 18));
      strokeLine(canvas, Color::white(), {{x + 8, y - 4}, {x + 12, y}, {x + 8, y + 4}});
      break;
    case CellAccessory::None:
      break;
  }
  canvas.restoreState();
}

// A touch that ends outside the cell is no tap; only the first touch is checked.
void TableViewCell::touchesEnded(const TouchSet& touches) {
  if (m_table && !touches.empty() && bounds().contains(touches.front()->locationInView(this))) m_table->cellTapped(*this);
}

}  // namespace farview::device
