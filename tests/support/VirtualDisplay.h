#pragma once
// A private virtual X display for window tests (Xvfb on a display number it picks itself), with real X
// input through xdotool and what the display shows grabbed with ffmpeg's x11grab. Tests skip when
// one of those programs is missing, and fail in CI (RequiredPrograms.h).
// Threads: the test thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/ScopedEnv.h"

namespace farview::test {

// The first of Xvfb, xdotool and ffmpeg that is not installed, or empty when all are.
std::string missingXProgram();

// An X display of its own while the object lives; DISPLAY names it meanwhile.
class VirtualDisplay {
 public:
  // A screen of that many pixels, 24 bits deep. started() says whether it accepts clients.
  VirtualDisplay(int width, int height);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool started() const { return !m_name.empty(); }
  // ":<number>".
  const std::string& name() const { return m_name; }
  // Xvfb's own messages, for a failure's explanation.
  std::string errors() const { return m_xvfb.errorOutput(); }

 private:
  ChildProcess m_xvfb;
  std::string m_name;
  std::unique_ptr<ScopedEnv> m_display;
};

// Runs xdotool with the arguments on DISPLAY; its exit status.
int xdotool(std::vector<std::string> arguments);

// What a display shows in a rectangle, as 8-bit RGB pixels row by row.
struct ScreenGrab {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};
// Grabs the rectangle at (x, y) of `display` with ffmpeg; false (and `error` says why) when it failed.
bool grabScreen(const std::string& display, int x, int y, int width, int height, ScreenGrab* grab,
                std::string* error);

}  // namespace farview::test
