#pragma once
// Finds the views of the window that a person knows by a name: a view's accessibility label, else a
// button's current title, a label's text, a table cell's text, a text field's placeholder or, for a
// field without one that sits in a table row, the row's label beside it ("E-mail" for the field of the
// E-mail row). A segmented control's segment is known by its title (the target is that segment). A
// match's own subviews are not searched (a button's title label is the button). Answers where such a
// view shows and whether a finger put there would reach it.
// Threads: main thread only.

#include <optional>
#include <string>

#include "device/ui/Geometry.h"

namespace farview::device {

class View;
class Window;

// The name a person knows `view` by; empty: none.
std::string labelOf(const View& view);

// The part of `view` that shows on the screen, in screen coordinates: none when it or a view above it
// is hidden or transparent, when it is outside the window, or clipped away.
std::optional<Rect> shownRect(const View& view);
// Whether `view` takes touches: it and every view above it let the user interact, and none of them is
// a disabled control.
bool isInteractive(const View& view);

// What a finger on the view labelled `label` meets.
struct LabelledTarget {
  enum class Status { Found, Missing, NotShown, Disabled, Covered };
  Status status = Status::Missing;
  View* view = nullptr;   // Found, Disabled, Covered: the frontmost shown view with the label; NotShown:
                          // the frontmost view with it (a scroll may bring it into view)
  Point point;            // Found, Covered: where the finger goes (the shown part's centre plus `offset`)
  std::string coveredBy;  // Covered: the label of the view that takes the touch instead (its outermost
                          // labelled container, e.g. the keyboard for one of its keys), if it has one
};
LabelledTarget findLabelled(Window& window, const std::string& label, Point offset = {});

// The reason a target cannot be tapped, for a step's line; empty when it was found.
std::string describeRefusal(const LabelledTarget& target, const std::string& label);

}  // namespace farview::device
