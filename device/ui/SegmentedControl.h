#pragma once
// Titled segments side by side, one selected (or none, -1). A person's tap on another segment selects
// it and sends value-changed; selecting from code sends nothing.
// Threads: main thread only.

#include <string>
#include <vector>

#include "device/ui/Control.h"

namespace farview::device {

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;
  explicit SegmentedControl(Rect frame = {});

  int numberOfSegments() const { return static_cast<int>(m_titles.size()); }
  void insertSegment(const std::string& title, int index);
  void removeAllSegments();
  std::string titleForSegment(int index) const;
  int selectedSegmentIndex() const { return m_selected; }
  void setSelectedSegmentIndex(int index);
  // The segment's rectangle in the control's coordinates.
  Rect segmentFrame(int index) const;

  void touchesEnded(const TouchSet& touches) override;
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;

 private:
  std::vector<std::string> m_titles;
  int m_selected = kNoSegment;
};

}  // namespace farview::device
