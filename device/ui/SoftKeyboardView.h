#pragma once
// The on-screen keyboard's keys, drawn: the letters with shift, the number plane and the symbol plane,
// backspace, return and space, in the phone's layout or the pad's (a delete and a return key at the
// ends of the first rows, shift on both sides, and the key that hides the keyboard at the bottom right).
// Every key is a button known by what it types ("q", "Q" with shift, "7", "#") or by its name ("shift",
// "delete", "return", "space", "123", "#+=", "ABC", "hide keyboard"); a tap on it types into the first
// responder through the window, the path every key takes (Window::deliverKey). Shift lasts for one
// letter; the planes switch with "123", "#+=" and "ABC". The pad's "hide keyboard" ends editing in the
// window (the first responder resigns, as it may refuse), and the keyboard goes with it.
// Laid out in its bounds (the keyboard's frame turned to the interface orientation).
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "device/ui/Button.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/Responder.h"
#include "device/ui/View.h"

namespace farview::device {

class SoftKeyboardView : public View {
 public:
  enum class Plane { Letters, Numbers, Symbols };

  explicit SoftKeyboardView(DeviceProfile::Idiom idiom);

  Plane plane() const { return m_plane; }
  bool isShifted() const { return m_shifted; }
  // The key known by `label` in the plane shown; null when it has none.
  Button* key(const std::string& label) const;

  void layoutSubviews() override;

 private:
  // What a key does.
  enum class Action { Type, Shift, Backspace, Return, Space, ToLetters, ToNumbers, ToSymbols, Hide };
  struct Key {
    std::string label;  // what it types (lower case for letters), or its name
    Action action = Action::Type;
    double width = 1;   // in letter keys
  };
  using Row = std::vector<Key>;

  // A row's width in letter keys.
  static double unitsOf(const Row& row);
  std::vector<Row> rows() const;
  void rebuild();
  void pressed(const Key& key);
  std::string shownLabel(const Key& key) const;

  const DeviceProfile::Idiom m_idiom;
  Plane m_plane = Plane::Letters;
  bool m_shifted = false;
  std::vector<Row> m_rows;
  std::vector<std::vector<std::shared_ptr<Button>>> m_keys;  // per row, as m_rows
};

}  // namespace farview::device
