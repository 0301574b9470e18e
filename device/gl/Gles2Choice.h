#pragma once
// Whether the device plays a phone with OpenGL ES 2 or one without it, chosen once at start. On a
// machine whose OpenGL is a software rasterizer (Mesa's llvmpipe or softpipe, the classic swrast) the
// OpenGL ES 2 path pays that rasterizer to run the YUV shader over every pixel of the view, where the
// canvas path converts each picture once and copies it scaled; so "auto" reads the renderer's name and
// plays a device without OpenGL ES 2 there. "on" and "off" force either; "on" still needs a context
// that can be made (the platform's own probe decides then).
// Threads: the thread that will draw (the main thread), before any OpenGL ES context is current on it;
// the parsing functions on any thread.

#include <optional>
#include <string>
#include <string_view>

namespace farview::device {

enum class Gles2Mode { Auto, On, Off };

// "auto", "on" or "off"; none for anything else.
std::optional<Gles2Mode> parseGles2Mode(std::string_view text);
const char* gles2ModeName(Gles2Mode mode);

// Whether an OpenGL renderer of this name rasterizes on the CPU.
bool isSoftwareRasterizer(std::string_view rendererName);

struct Gles2Choice {
  bool gles2 = false;    // the device has OpenGL ES 2 (what the platform's settings say)
  std::string renderer;  // the renderer's name when it was read; empty otherwise
  std::string reason;    // in words, for a note: why this path
};

// The choice for `mode`. Auto makes a 1 x 1 context to read the renderer's name and ends it again (no
// context is current afterwards); on and off probe nothing.
Gles2Choice chooseGles2(Gles2Mode mode);

}  // namespace farview::device
