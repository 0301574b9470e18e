#include "app/widgets/ToolbarExtension.h"

void setTransparent(farview::device::Toolbar& toolbar) {
  // The device's toolbar paints only with a background of non-zero alpha, and has no bar images or
  // shadow images to empty.
  toolbar.setBackgroundColor(farview::device::Color::clear());
}
