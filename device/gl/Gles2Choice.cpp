/*
 * Turns the gles2 setting's text into a mode and back, tells a software rasterizer by its
 * renderer's name, and chooses the drawing path. On and off decide at once; auto makes a throwaway
 * 1 x 1 context, reads its renderer's name and plays OpenGL ES 2 only when that renderer is not a
 * software one.
 */
#include "device/gl/Gles2Choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "device/gl/GlContext.h"

namespace farview::device {

// The match is exact and case-sensitive: "Auto" or " on" gives none.
std::optional<Gles2Mode> parseGles2Mode(std::string_view text) {
  if (text == "auto") return Gles2Mode::Auto;
  if (text == "on") return Gles2Mode::On;
  if (text == "off") return Gles2Mode::Off;
  return std::nullopt;
}

// Auto breaks out to the return below, so any value outside the switch's cases also reads "auto".
const char* gles2ModeName(Gles2Mode mode) {
  switch (mode) {
    case Gles2Mode::On:
      return "on";
    case Gles2Mode::Off:
      return "off";
    case Gles2Mode::Auto:
      break;
  }
  return "auto";
}

bool isSoftwareRasterizer(std::string_view rendererName) {
  std::string lower(rendererName);
  // Lowercases a copy so that "LLVMpipe" matches too; matching is by substring, so "llvmpipe (LLVM
  // 15.0.6, 256 bits)" contains "llvmpipe".
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's names: "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", the classic "Software Rasterizer"
  // and its driver swrast.
  constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

Gles2Choice chooseGles2(Gles2Mode mode) {
  Gles2Choice choice;
  if (mode == Gles2Mode::On) {
    choice.gles2 = true;
    choice.reason = "OpenGL ES 2 (gles2 on)";
    return choice;
  }
  if (mode == Gles2Mode::Off) {
    choice.reason = "the canvas (gles2 off)";
    return choice;
  }
  std::string error;
  {
    // The context lives only in this block: its destructor ends it before the choice is made, so
    // no context stays current afterwards.
    const std::unique_ptr<GlContext> context = GlContext::create(1, 1, &error);
    if (context == nullptr) {
      // Gles2 stays false and renderer stays empty.
      choice.reason = "the canvas: no OpenGL ES 2 context can be made: " + error + " (gles2 auto)";
      return choice;
    }
    choice.renderer = context->rendererName();
  }
  // For example, "llvmpipe (LLVM 15.0.6, 256 bits)" gives false, which means the canvas.
  choice.gles2 = !isSoftwareRasterizer(choice.renderer);
  choice.reason = choice.gles2 ? "OpenGL ES 2 on " + choice.renderer + " (gles2 auto)"
                               : "the canvas: the OpenGL renderer " + choice.renderer +
                                     " is a software rasterizer (gles2 auto)";
  return choice;
}

}  // namespace farview::device
