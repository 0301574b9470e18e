/*
 * Mirrors the data source's row counts into m_rows at reloadAllComponents and keeps one selection
 * per component; drawing and selection read only those copies. A drag is recorded at touchesBegan
 * and settled at touchesEnded, which selects a row and tells the delegate; touchesCancelled
 * abandons the drag.
 */
#include "device/ui/Picker.h"

#include <algorithm>
#include <cmath>

#include "device/canvas/Canvas.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

Picker::Picker(Rect frame) : View(frame) {}

// Selections survive a reload where their component still exists and are clamped into the new
// count: a component on row 7 that now has 5 rows lands on row 4, and one with no rows lands on 0.
// Negative counts become 0, and no source means no components.
void Picker::reloadAllComponents() {
  auto source = m_dataSource.lock();
  const int components = source ? std::max(0, source->numberOfComponents(*this)) : 0;
  m_rows.assign(static_cast<std::size_t>(components), 0);
  m_selected.resize(static_cast<std::size_t>(components), 0);
  for (int c = 0; c < components; ++c) {
    m_rows[static_cast<std::size_t>(c)] = std::max(0, source->numberOfRows(*this, c));
    auto& selected = m_selected[static_cast<std::size_t>(c)];
    selected = std::clamp(selected, 0, std::max(0, m_rows[static_cast<std::size_t>(c)] - 1));
  }
  setNeedsDisplay();
}

int Picker::numberOfRows(int component) const {
  return component >= 0 && component < numberOfComponents() ? m_rows[static_cast<std::size_t>(component)] : 0;
}

int Picker::selectedRow(int component) const {
  return component >= 0 && component < numberOfComponents() ? m_selected[static_cast<std::size_t>(component)] : -1;
}

void Picker::selectRow(int row, int component, bool animated) {
  if (component < 0 || component >= numberOfComponents()) return;
  const int rows = m_rows[static_cast<std::size_t>(component)];
  if (rows == 0) return;
  m_selected[static_cast<std::size_t>(component)] = std::clamp(row, 0, rows - 1);
  setNeedsDisplay();
}

// The columns have equal widths, and n is at least 1 so a picker without components divides by 1.
// A 300-wide picker with 3 components gives component 1 the column at x 100, width 100.
Rect Picker::componentFrame(int component) const {
  const int n = std::max(1, numberOfComponents());
  const double width = bounds().width() / n;
  return Rect(width * component, 0, width, bounds().height());
}

void Picker::touchesBegan(const TouchSet& touches) {
  if (touches.empty() || m_rows.empty()) return;
  const Point p = touches.front()->locationInView(this);
  m_spinComponent = std::clamp(static_cast<int>(p.x / componentFrame(0).width()), 0, numberOfComponents() - 1);
  m_spinStartY = p.y;
  m_spinStartRow = selectedRow(m_spinComponent);
}

void Picker::touchesMoved(const TouchSet& touches) {}

void Picker::touchesEnded(const TouchSet& touches) {
  if (m_spinComponent < 0 || touches.empty()) return;
  const int component = m_spinComponent;
  m_spinComponent = -1;
  // Dragging up moves to later rows.
  const double moved = m_spinStartY - touches.front()->locationInView(this).y;
  // Example: starting on row 2, a drag from y 300 up to y 200 moves 100; 100 / 44 rounds to 2, so
  // row 4 is asked for, and selectRow then clamps it.
  const int row = m_spinStartRow + static_cast<int>(std::lround(moved / kRowHeight));
  const int before = selectedRow(component);
  selectRow(row, component, true);
  // The delegate hears of the spin unless the row stayed the same and the drag was under half a
  // row, so a drag pushed against the first or last row still tells it.
  if (selectedRow(component) == before && std::lround(moved / kRowHeight) == 0) return;
  const int selected = selectedRow(component);
  tellWeak(m_delegate, [&](PickerDelegate& d) { d.didSelectRow(*this, selected, component); });
}

void Picker::touchesCancelled(const TouchSet&) { m_spinComponent = -1; }

void Picker::draw(Canvas& canvas, const Rect&) {
  auto delegate = m_delegate.lock();
  TextStyle style;
  style.alignment = TextAlignment::Center;
  style.centerVertically = true;
  const double middle = bounds().height() / 2 - kRowHeight / 2;
  for (int c = 0; c < numberOfComponents(); ++c) {
    const Rect column = componentFrame(c);
    canvas.setFillColor(Color::white());
    canvas.fillRect(column.insetBy(2, 0));
    const int selected = selectedRow(c);
    // At most three rows either side of the selection are drawn, placed around the selected row,
    // which is centred vertically: at height 220 its top is 110 - 22 = 88.
    for (int r = std::max(0, selected - 3); r < std::min(numberOfRows(c), selected + 4); ++r) {
      const Rect row(column.x(), middle + (r - selected) * kRowHeight, column.width(), kRowHeight);
      canvas.drawText(delegate ? delegate->titleForRow(*this, r, c) : std::string(), row, style);
    }
  }
}

}  // namespace farview::device
