/*
 * Keeps segment titles and the selected index, draws equal-width segments, and maps a tap's x
 * position to a segment. Only a tap that changes the selection sends value-changed; insertions
 * shift the selected index so it stays on the same title.
 */
#include "device/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "device/canvas/Canvas.h"

namespace farview::device {

SegmentedControl::SegmentedControl(Rect frame) : Control(frame) {}

void SegmentedControl::insertSegment(const std::string& title, int index) {
  // An index past either end inserts at that end: with 3 segments, index 5 appends at 3 and -2
  // inserts at 0.
  index = std::clamp(index, 0, numberOfSegments());
  m_titles.insert(m_titles.begin() + index, title);
  // The selection follows its title: selected 1, inserting at 0 or 1 makes it 2; with none
  // selected (-1) it stays none.
  if (m_selected >= index) ++m_selected;
  setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
  m_titles.clear();
  m_selected = kNoSegment;
  setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int index) const {
  return index >= 0 && index < numberOfSegments() ? m_titles[static_cast<std::size_t>(index)] : std::string();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  // Any out-of-range index, including kNoSegment, clears the selection.
  m_selected = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
  setNeedsDisplay();
}

Rect SegmentedControl::segmentFrame(int index) const {
  if (m_titles.empty()) return Rect();
  // Segments share the width equally: 300 points and 3 segments give 100 each, segment 2 starting
  // at x 200.
  const double width = bounds().width() / static_cast<double>(m_titles.size());
  return Rect(width * index, 0, width, bounds().height());
}

void SegmentedControl::touchesEnded(const TouchSet& touches) {
  // The base class handles the touch's end first, whatever follows.
  Control::touchesEnded(touches);
  if (touches.empty() || m_titles.empty()) return;
  const Point p = touches.front()->locationInView(this);
  if (!bounds().contains(p)) return;
  // A tap at x 250 in segments 100 wide gives floor(2.5) = 2; the clamp keeps a tap on the right
  // edge in the last segment.
  const int index = std::clamp(static_cast<int>(std::floor(p.x / segmentFrame(0).width())), 0, numberOfSegments() - 1);
  // Tapping the selected segment sends nothing.
  if (index == m_selected) return;
  m_selected = index;
  setNeedsDisplay();
  sendActions(control_events::kValueChanged);
}

void SegmentedControl::draw(Canvas& canvas, const Rect&) {
  TextStyle style;
  style.fontSize = 13;
  style.alignment = TextAlignment::Center;
  style.centerVertically = true;
  for (int i = 0; i < numberOfSegments(); ++i) {
    const Rect r = segmentFrame(i);
    canvas.setFillColor(i == m_selected ? Color{0.2, 0.4, 0.8, 1} : Color::grey(0.9));
    // The half-point inset leaves a one-point gap between neighbouring segments.
    canvas.fillRect(r.insetBy(0.5, 0.5));
    style.color = i == m_selected ? Color::white() : Color::black();
    canvas.drawText(m_titles[static_cast<std::size_t>(i)], r, style);
  }
}

}  // namespace farview::device
