#include "device/present/ErrorBox.h"

#include <SDL2/SDL.h>

namespace farview::device {

namespace {

// Lines of about this many characters keep the box narrow on any screen.
constexpr std::size_t kBoxLineWidth = 72;

}  // namespace

std::string wrapLines(const std::string& text, std::size_t width) {
  std::string wrapped;
  std::size_t lineStart = 0;  // in `wrapped`
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const bool first = wrapped.size() == lineStart;
    if (!first && wrapped.size() - lineStart + 1 + word.size() > width) {
      wrapped += '\n';
      lineStart = wrapped.size();
    } else if (!first) {
      wrapped += ' ';
    }
    wrapped += word;
    if (end < text.size() && text[end] == '\n') {
      wrapped += '\n';
      lineStart = wrapped.size();
    }
    start = end + 1;
  }
  return wrapped;
}

bool showErrorBox(const std::string& title, const std::string& text) {
  // SDL shows this box without SDL_Init, on a display connection of its own that it closes again.
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), wrapLines(text, kBoxLineWidth).c_str(),
                                  nullptr) == 0;
}

}  // namespace farview::device
