/*
 * Holds the text, the selection and two stacks of edits. replace records what it removed and what
 * it inserted at a location, and empties the redo stack; undo and redo apply the top edit
 * backwards or forwards and move it to the other stack. Ranges are clamped to the text before use,
 * and the Utf16 helpers make the caret step over whole characters.
 */
#include "device/ui/TextEditor.h"

#include <algorithm>

#include "device/text/Utf16.h"

namespace farview::device {

void TextEditor::setText(std::u16string text) {
  m_text = std::move(text);
  // The caret goes after the last unit. The old edits would point into text that is gone, so both
  // stacks are emptied.
  m_selection = TextRange{m_text.size(), 0};
  m_undo.clear();
  m_redo.clear();
}

bool TextEditor::setSelection(TextRange range) {
  // The start is clamped first, then the length to what remains: on a 5-unit text, {3, 10} becomes
  // {3, 2} and {9, 1} becomes {5, 0}.
  range.location = std::min(range.location, m_text.size());
  range.length = std::min(range.length, m_text.size() - range.location);
  if (range == m_selection) return false;
  m_selection = range;
  return true;
}

std::optional<TextRange> TextEditor::backspaceRange() const {
  if (m_selection.length > 0) return m_selection;
  // The helper gives the length of the character before the caret in units, so a two-unit
  // character is removed whole; 0 at the start gives no range.
  const std::size_t n = utf16LengthBefore(m_text, m_selection.location);
  if (n == 0) return std::nullopt;
  return TextRange{m_selection.location - n, n};
}

std::optional<TextRange> TextEditor::forwardDeleteRange() const {
  if (m_selection.length > 0) return m_selection;
  const std::size_t n = utf16LengthAfter(m_text, m_selection.location);
  if (n == 0) return std::nullopt;
  return TextRange{m_selection.location, n};
}

void TextEditor::replace(TextRange range, const std::u16string& replacement) {
  range.location = std::min(range.location, m_text.size());
  range.length = std::min(range.length, m_text.size() - range.location);
  // The removed text is saved from the clamped range, so undo puts back exactly what was there.
  m_undo.push_back(Edit{range.location, m_text.substr(range.location, range.length), replacement});
  m_redo.clear();
  m_text.replace(range.location, range.length, replacement);
  m_selection = TextRange{range.location + replacement.size(), 0};
}

bool TextEditor::undo() {
  if (m_undo.empty()) return false;
  Edit e = m_undo.back();
  m_undo.pop_back();
  // Swaps the inserted text at the location back to the removed text. The indices hold only while
  // the edits are applied in stack order, which replace and setText keep.
  m_text.replace(e.location, e.inserted.size(), e.removed);
  m_selection = TextRange{e.location + e.removed.size(), 0};
  m_redo.push_back(e);
  return true;
}

bool TextEditor::redo() {
  if (m_redo.empty()) return false;
  Edit e = m_redo.back();
  m_redo.pop_back();
  // Redo swaps the removed text back to the inserted text; the caret lands after the inserted
  // text.
  m_text.replace(e.location, e.removed.size(), e.inserted);
  m_selection = TextRange{e.location + e.inserted.size(), 0};
  m_undo.push_back(e);
  return true;
}

std::optional<std::size_t> TextEditor::caretAfter(KeyPress::Kind arrow) const {
  const std::size_t caret = m_selection.location;
  auto lineStart = [this](std::size_t at) {
    const std::size_t nl = at == 0 ? std::u16string::npos : m_text.rfind(u'\n', at - 1);
    return nl == std::u16string::npos ? 0 : nl + 1;
  };
  auto lineEnd = [this](std::size_t at) {
    const std::size_t nl = m_text.find(u'\n', at);
    return nl == std::u16string::npos ? m_text.size() : nl;
  };
  switch (arrow) {
    // With a selection, Left and Right collapse it to its start or its end without moving further.
    case KeyPress::Kind::Left:
      if (m_selection.length > 0) return caret;
      return caret - utf16LengthBefore(m_text, caret);
    case KeyPress::Kind::Right:
      if (m_selection.length > 0) return caret + m_selection.length;
      return caret + utf16LengthAfter(m_text, caret);
    // The column is counted in UTF-16 units from the line start. A shorter previous line puts the
    // caret at its end, before its line feed. Example: in "ab\ncdef" with the caret at 6 (column
    // 3), up gives min(0 + 3, 2) = 2.
    case KeyPress::Kind::Up: {
      const std::size_t start = lineStart(caret);
      if (start == 0) return std::size_t{0};
      const std::size_t column = caret - start;
      const std::size_t previousStart = lineStart(start - 1);
      return std::min(previousStart + column, start - 1);
    }
    // From the last line the caret goes to the end of the text; otherwise it goes to the same
    // column on the next line, capped at that line's end.
    case KeyPress::Kind::Down: {
      const std::size_t start = lineStart(caret);
      const std::size_t end = lineEnd(caret);
      if (end == m_text.size()) return m_text.size();
      const std::size_t column = caret - start;
      return std::min(end + 1 + column, lineEnd(end + 1));
    }
    default: return std::nullopt;
  }
}

}  // namespace farview::device
