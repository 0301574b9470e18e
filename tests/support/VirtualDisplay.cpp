#include "tests/support/VirtualDisplay.h"

#include <chrono>

#include "tests/support/RunProcess.h"

namespace farview::test {

std::string missingXProgram() { return firstMissingProgram({"Xvfb", "xdotool", "ffmpeg"}); }

// Xvfb picks a free display number and writes it once it accepts clients. -noreset: when its last
// client goes (a test's window taken down before it opens another), the server does not reset, which
// would refuse a client that connects meanwhile.
VirtualDisplay::VirtualDisplay(int width, int height)
    : m_xvfb({"Xvfb", "-displayfd", "1", "-screen", "0",
              std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"}) {
  if (!m_xvfb.started()) return;
  const auto lineWritten = [](const std::string& out) { return out.find('\n') != std::string::npos; };
  if (!m_xvfb.waitForOutput(lineWritten, std::chrono::seconds(30))) return;
  m_name = ":" + m_xvfb.output().substr(0, m_xvfb.output().find('\n'));
  m_display = std::make_unique<ScopedEnv>("DISPLAY", m_name);
}

VirtualDisplay::~VirtualDisplay() {
  m_display.reset();
  m_xvfb.stop();
}

int xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  return runProcess(arguments).status;
}

bool grabScreen(const std::string& display, int x, int y, int width, int height, ScreenGrab* grab,
                std::string* error) {
  const ProcessResult result = runProcess({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size",
                                           std::to_string(width) + "x" + std::to_string(height), "-i",
                                           display + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v",
                                           "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  const std::size_t expected = static_cast<std::size_t>(width) * height * 3;
  if (result.status != 0 || result.output.size() != expected) {
    *error = "ffmpeg ended with " + std::to_string(result.status) + " after " + std::to_string(result.output.size()) +
             " of " + std::to_string(expected) + " bytes";
    return false;
  }
  grab->width = width;
  grab->height = height;
  grab->rgb.assign(result.output.begin(), result.output.end());
  return true;
}

}  // namespace farview::test
