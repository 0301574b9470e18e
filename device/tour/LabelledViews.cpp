/*
 * Finds the view a person knows by a name and tells whether a finger there would reach it. labelOf
 * names a view. collect walks the tree in order, gathering matching views or a segmented control's
 * matching segments. findLabelled picks the frontmost match that has a shown part: shownRect gives
 * that part, isInteractive checks whether it takes touches, and the window's hit test checks what
 * lies in front. describeRefusal turns any outcome other than Found into a sentence.
 */
#include "device/tour/LabelledViews.h"

#include <vector>

#include "device/ui/Application.h"
#include "device/ui/Button.h"
#include "device/ui/Control.h"
#include "device/ui/Label.h"
#include "device/ui/SegmentedControl.h"
#include "device/ui/TableViewCell.h"
#include "device/ui/TextField.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {

std::string labelOf(const View& view) {
  // An accessibility label wins over every other source of a name.
  if (!view.accessibilityLabel().empty()) return view.accessibilityLabel();
  View& v = const_cast<View&>(view);  // the subclasses' getters are not all const
  if (auto* button = dynamic_cast<Button*>(&v)) return button->currentTitle();
  if (auto* label = dynamic_cast<Label*>(&v)) return label->text();
  if (auto* cell = dynamic_cast<TableViewCell*>(&v)) return cell->textLabel().text();
  if (auto* field = dynamic_cast<TextField*>(&v)) {
    if (!field->placeholder().empty()) return field->placeholder();
    // In a table row, the row's label beside the field names it.
    View* content = field->superview();
    // Only a field whose superview's superview is a table cell borrows a name. It takes the first
    // non-empty label among its superview's subviews.
    if (content == nullptr || dynamic_cast<TableViewCell*>(content->superview()) == nullptr) return {};
    for (const auto& sibling : content->subviews()) {
      if (auto* rowLabel = dynamic_cast<Label*>(sibling.get()); rowLabel && !rowLabel->text().empty()) {
        return rowLabel->text();
      }
    }
  }
  return {};
}

std::optional<Rect> shownRect(const View& view) {
  Window* window = view.window();
  if (!window) return std::nullopt;
  // The view and each clipping ancestor are converted the same way, so every intersection compares
  // rectangles in one coordinate space.
  Rect shown = view.convertRectTo(view.bounds(), nullptr).standardized();
  for (const View* v = &view; v; v = v->superview()) {
    // A hidden or nearly transparent ancestor (alpha below 0.01) hides the view, whatever its
    // frame.
    if (v->isHidden() || v->alpha() < 0.01) return std::nullopt;
    // The view's own clipping is ignored; only clipping ancestors cut its shown part.
    if (v != &view && v->clipsToBounds()) {
      shown = shown.intersection(v->convertRectTo(v->bounds(), nullptr).standardized());
    }
  }
  if (Application* app = window->application()) shown = shown.intersection(app->screenBounds());
  if (shown.isEmpty()) return std::nullopt;
  return shown;
}

bool isInteractive(const View& view) {
  for (const View* v = &view; v; v = v->superview()) {
    if (!v->isUserInteractionEnabled()) return false;
    if (auto* control = dynamic_cast<const Control*>(v); control && !control->isEnabled()) return false;
  }
  return true;
}

namespace {

// A view with the label, and the part of it that carries the label (in its own coordinates).
struct Match {
  View* view;
  Rect area;
};

void collect(View& view, const std::string& label, std::vector<Match>& out) {
  if (labelOf(view) == label) {
    // The whole bounds are the area. Returning here keeps a match's subviews out of the search.
    out.push_back(Match{&view, view.bounds()});
    return;
  }
  if (auto* segmented = dynamic_cast<SegmentedControl*>(&view)) {
    for (int i = 0; i < segmented->numberOfSegments(); ++i) {
      // Each segment with the title adds a match whose area is that segment's frame. The control's
      // subviews are still searched afterwards.
      if (segmented->titleForSegment(i) == label) out.push_back(Match{&view, segmented->segmentFrame(i)});
    }
  }
  const auto subviews = view.subviews();
  for (const auto& sub : subviews) collect(*sub, label, out);
}

// The label of the outermost view from `view` upwards that has one: what a person sees in the way (the
// keyboard, not one of its keys).
std::string labelAbove(View* view) {
  std::string outermost;
  // The label is overwritten on each step upward, so the outermost non-empty one survives. A null
  // hit gives an empty string.
  for (View* v = view; v; v = v->superview()) {
    std::string label = labelOf(*v);
    if (!label.empty()) outermost = std::move(label);
  }
  return outermost;
}

}  // namespace

LabelledTarget findLabelled(Window& window, const std::string& label, Point offset) {
  std::vector<Match> matches;
  collect(window, label, matches);
  LabelledTarget target;
  if (matches.empty()) return target;
  // A match exists, so the answer is at worst NotShown from here on.
  target.status = LabelledTarget::Status::NotShown;
  // Later views in tree order are in front.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    View* view = it->view;
    std::optional<Rect> shown = shownRect(*view);
    // The shown part is narrowed to the matched area, so a segment counts only where that segment
    // itself shows.
    if (shown) shown = shown->intersection(view->convertRectTo(it->area, nullptr).standardized());
    if (!shown || shown->isEmpty()) {
      if (target.view == nullptr) target.view = view;  // the frontmost match, for a scroll into view
      continue;
    }
    target.view = view;
    if (!isInteractive(*view)) {
      target.status = LabelledTarget::Status::Disabled;
      return target;
    }
    const Point center = centerOf(*shown);
    target.point = Point{center.x + offset.x, center.y + offset.y};
    View* hit = window.hitTest(target.point);
    // The finger must land on the matched view or inside it. Otherwise the view that took the hit,
    // named by its outermost labelled container, is recorded.
    if (hit && (hit == view || hit->isDescendantOf(view))) {
      target.status = LabelledTarget::Status::Found;
    } else {
      target.status = LabelledTarget::Status::Covered;
      target.coveredBy = labelAbove(hit);
    }
    return target;
  }
  return target;
}

std::string describeRefusal(const LabelledTarget& target, const std::string& label) {
  const std::string name = "\"" + label + "\"";
  switch (target.status) {
    case LabelledTarget::Status::Found: return {};
    case LabelledTarget::Status::Missing: return "no view is labelled " + name;
    case LabelledTarget::Status::NotShown: return name + " is not shown";
    case LabelledTarget::Status::Disabled: return name + " is disabled";
    case LabelledTarget::Status::Covered:
      return name + " is covered" + (target.coveredBy.empty() ? "" : " by \"" + target.coveredBy + "\"");
  }
  return {};
}

}  // namespace farview::device
