#pragma once
// What a screen shows in a navigation bar: title, back button item, left and right bar button items.
// Threads: main thread only.

#include <memory>
#include <string>

namespace farview::device {

class BarButtonItem;

struct NavigationItem {
  std::string title;
  std::shared_ptr<BarButtonItem> backBarButtonItem;  // shown by the next screen's back button
  std::shared_ptr<BarButtonItem> leftBarButtonItem;
  std::shared_ptr<BarButtonItem> rightBarButtonItem;
};

}  // namespace farview::device
