#pragma once
// The text of a text input and what editing does to it: UTF-16 storage (ranges and lengths in UTF-16
// units; a character outside the basic plane is two units and is typed, deleted and stepped over as
// one), the selection, caret moves by character and by line (lines split at line feeds only, the
// column kept), and an undo manager of the typed edits. The inputs ask their delegates; this class
// only keeps the text.
// Threads: main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "device/ui/Responder.h"

namespace farview::device {

struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

class TextEditor {
 public:
  const std::u16string& text() const { return m_text; }
  // Text set from code: the caret goes to the end; the undo history is cleared.
  void setText(std::u16string text);
  TextRange selection() const { return m_selection; }
  // Clamped to the text; true when it changed.
  bool setSelection(TextRange range);

  // What a backspace removes: the selection, else the character before the caret; none at the start.
  std::optional<TextRange> backspaceRange() const;
  // What a forward delete removes: the selection, else the character after the caret; none at the end.
  std::optional<TextRange> forwardDeleteRange() const;
  // A typed edit: replaces `range` with `replacement`, the caret after it; recorded for undo.
  void replace(TextRange range, const std::u16string& replacement);
  // Where an arrow key moves the caret (Left, Right, Up, Down); none for other keys.
  std::optional<std::size_t> caretAfter(KeyPress::Kind arrow) const;

  // Undo and redo of the typed edits; false when there is nothing to undo or redo.
  bool canUndo() const { return !m_undo.empty(); }
  bool canRedo() const { return !m_redo.empty(); }
  bool undo();
  bool redo();
  // The identity of the undo manager, the sender of the undo notifications.
  const void* undoManager() const { return &m_undo; }

 private:
  struct Edit {
    std::size_t location;
    std::u16string removed;
    std::u16string inserted;
  };
  std::u16string m_text;
  TextRange m_selection;
  std::vector<Edit> m_undo;
  std::vector<Edit> m_redo;
};

}  // namespace farview::device
