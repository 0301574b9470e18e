/*
 * Builds an on-screen keyboard of Buttons laid out in width units: rows() describes the keys for
 * the current plane and idiom, rebuild() replaces every button from that description, and
 * layoutSubviews() scales the units to the bounds. A button's touch-up-inside calls pressed(),
 * which sends a key to the window, ends editing, or toggles shift or switches plane and rebuilds.
 * m_rows and m_keys are index-parallel, row by row and key by key, since layout reads widths from
 * one and frames buttons in the other.
 */
#include "device/ui/SoftKeyboardView.h"

#include <algorithm>
#include <cctype>

#include "device/text/Utf16.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace {

constexpr double kGap = 6;        // between keys and around the rows
constexpr double kLetterFont = 20;
constexpr double kNameFont = 14;  // keys known by a name: "shift", "return", ...

const Color kGround{0.82, 0.84, 0.87, 1};
const Color kCharacterKey{0.99, 0.99, 0.99, 1};
const Color kNamedKey{0.67, 0.70, 0.74, 1};
const Color kShiftOn{0.35, 0.55, 0.95, 1};

}  // namespace

SoftKeyboardView::SoftKeyboardView(DeviceProfile::Idiom idiom) : m_idiom(idiom) {
  setBackgroundColor(kGround);
  setAccessibilityLabel("Keyboard");
  rebuild();
}

// A row's width in units, each key contributing its own width.
double SoftKeyboardView::unitsOf(const Row& row) {
  double units = 0;
  for (const Key& key : row) units += key.width;
  return units;
}

std::vector<SoftKeyboardView::Row> SoftKeyboardView::rows() const {
  // Bytes of the form 10xxxxxx continue the current UTF-8 character, so each multi-byte character
  // stays one key.
  const auto characters = [](const char* list, double width = 1) {
    Row row;
    for (const char* c = list; *c; ++c) {
      // One key per UTF-8 character.
      std::string label(1, *c);
      while ((c[1] & 0xC0) == 0x80) label += *++c;
      row.push_back(Key{label, Action::Type, width});
    }
    return row;
  };
  // Puts the given keys before and after a row of characters.
  const auto with = [](Row row, std::initializer_list<Key> before, std::initializer_list<Key> after) {
    row.insert(row.begin(), before);
    row.insert(row.end(), after);
    return row;
  };
  const bool pad = m_idiom == DeviceProfile::Idiom::Pad;
  const Key shift{"shift", Action::Shift, pad ? 1.25 : 1.5};
  const Key backspace{"delete", Action::Backspace, 1.5};
  const Key enter{"return", Action::Return, pad ? 1.75 : 2.5};
  const Key space{"space", Action::Space, pad ? 5.5 : 5.0};
  const Key letters{"ABC", Action::ToLetters, pad ? 2.25 : 2.5};
  const Key numbers{"123", Action::ToNumbers, pad ? 2.25 : 2.5};
  const Key hide{"hide keyboard", Action::Hide, 1.5};
  std::vector<Row> shown;
  switch (m_plane) {
    case Plane::Letters:
      shown = {characters("qwertyuiop"), characters("asdfghjkl"),
               with(characters("zxcvbnm"), {shift}, {pad ? Key{",", Action::Type, 1} : backspace})};
      break;
    case Plane::Numbers:
      shown = {characters("1234567890"), characters("-/:;()$&@\""),
               with(characters(".,?!'", 1.4), {Key{"#+=", Action::ToSymbols, 1.5}}, {backspace})};
      break;
    case Plane::Symbols:
      shown = {characters("[]{}#%^*+="), characters("_\\|~<>\xe2\x82\xac\xc2\xa3\xc2\xa5\xe2\x80\xa2"),
               with(characters(".,?!'", 1.4), {Key{"123", Action::ToNumbers, 1.5}}, {backspace})};
      break;
  }
  if (pad) {
    // The pad keeps delete and return at the ends of the first two rows and shift on both sides.
    shown[0].push_back(backspace);
    shown[1].push_back(enter);
    if (m_plane == Plane::Letters) shown[2].push_back(Key{".", Action::Type, 1});
    if (m_plane == Plane::Letters) shown[2].push_back(shift);
    // Outside letters the third row already ends in delete, which the first row now carries, so it
    // is dropped.
    if (m_plane != Plane::Letters) shown[2].pop_back();
    // The bottom row ends in the key that hides the keyboard, at the keyboard's right edge: the space
    // bar takes what the widest row has over the others.
    Row bottom{m_plane == Plane::Letters ? numbers : letters, space, m_plane == Plane::Letters ? numbers : letters, hide};
    double widest = 0;
    for (const Row& row : shown) widest = std::max(widest, unitsOf(row));
    // Numbers on the pad: the widest row is 10 + 1.75 = 11.75 units and the bottom 11.5, so the
    // space bar grows to 5.75.
    bottom[1].width += std::max(0.0, widest - unitsOf(bottom));
    shown.push_back(std::move(bottom));
  } else {
    shown.push_back({m_plane == Plane::Letters ? numbers : letters, space, enter});
  }
  return shown;
}

std::string SoftKeyboardView::shownLabel(const Key& key) const {
  // Only typed characters on the letter plane change case while shifted.
  if (key.action != Action::Type || !m_shifted || m_plane != Plane::Letters) return key.label;
  std::string upper = key.label;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Every shift or plane change lands here, replacing every button rather than retitling them.
void SoftKeyboardView::rebuild() {
  for (auto& row : m_keys) {
    for (auto& key : row) key->removeFromSuperview();
  }
  m_keys.clear();
  m_rows = rows();
  for (const Row& row : m_rows) {
    std::vector<std::shared_ptr<Button>> buttons;
    for (const Key& key : row) {
      auto button = View::make<Button>();
      const std::string label = shownLabel(key);
      button->setTitle(label);
      button->setAccessibilityLabel(label);
      const bool character = key.action == Action::Type;
      button->setBackgroundColor(key.action == Action::Shift && m_shifted ? kShiftOn
                                 : character                                ? kCharacterKey
                                                                            : kNamedKey);
      button->layer().cornerRadius = 5;
      button->titleLabel().setFontSize(character ? kLetterFont : kNameFont);
      button->titleLabel().setTextColor(Color::black());
      // The key is captured by value so the action keeps working after m_rows is replaced.
      button->addAction([this, key](Control&) { pressed(key); }, control_events::kTouchUpInside);
      addSubview(button);
      buttons.push_back(button);
    }
    m_keys.push_back(std::move(buttons));
  }
  setNeedsLayout();
}

void SoftKeyboardView::layoutSubviews() {
  const Rect b = bounds();
  if (m_rows.empty()) return;
  double widest = 0;
  for (const Row& row : m_rows) widest = std::max(widest, unitsOf(row));
  // A 320 by 216 keyboard of four rows 10 units wide: rows are (216 - 6) / 4 = 52.5 high, a unit
  // is 31.4, and a one-unit key is 25.4 by 46.5 after the gaps.
  const double rowHeight = (b.height() - kGap) / static_cast<double>(m_rows.size());
  const double unit = (b.width() - kGap) / widest;
  for (std::size_t r = 0; r < m_rows.size(); ++r) {
    // A 9-unit row in that keyboard starts at 6 + 0.5 * 31.4 = 21.7.
    double x = kGap + (widest - unitsOf(m_rows[r])) * unit / 2;  // a shorter row sits in the middle
    const double y = kGap + rowHeight * static_cast<double>(r);
    for (std::size_t k = 0; k < m_rows[r].size(); ++k) {
      const double width = m_rows[r][k].width * unit;
      m_keys[r][k]->setFrame(Rect(x, y, width - kGap, rowHeight - kGap));
      x += width;
    }
  }
}

Button* SoftKeyboardView::key(const std::string& label) const {
  for (const auto& row : m_keys) {
    for (const auto& button : row) {
      // Labels are the shown ones, so a shifted letter key is found by its upper-case label.
      if (button->accessibilityLabel() == label) return button.get();
    }
  }
  return nullptr;
}

void SoftKeyboardView::pressed(const Key& key) {
  Window* shownIn = window();
  if (shownIn == nullptr) return;
  // The keys stay alive until the key whose action this is has finished sending it.
  const auto keep = self();
  // rebuild clears m_keys and removes its buttons while the pressed button's action is still
  // running, so this copy holds them.
  const auto keys = m_keys;
  switch (key.action) {
    case Action::Type:
      shownIn->deliverKey(KeyPress{KeyPress::Kind::Text, utf8ToUtf16(shownLabel(key))});
      // Shift lasts for one typed character and then turns off.
      if (m_shifted) {
        m_shifted = false;
        rebuild();
      }
      break;
    case Action::Space: shownIn->deliverKey(KeyPress{KeyPress::Kind::Text, u" "}); break;
    case Action::Backspace: shownIn->deliverKey(KeyPress{KeyPress::Kind::Backspace, {}}); break;
    case Action::Return: shownIn->deliverKey(KeyPress{KeyPress::Kind::Return, {}}); break;
    case Action::Hide:
      // Editing ends; the keyboard goes once no text input is the first responder.
      shownIn->endEditing(false);
      break;
    case Action::Shift:
      m_shifted = !m_shifted;
      rebuild();
      break;
    case Action::ToLetters:
    case Action::ToNumbers:
    case Action::ToSymbols:
      m_plane = key.action == Action::ToLetters ? Plane::Letters
                : key.action == Action::ToNumbers ? Plane::Numbers
                                                  : Plane::Symbols;
      // Switching plane also turns shift off.
      m_shifted = false;
      rebuild();
      break;
  }
}

}  // namespace farview::device
