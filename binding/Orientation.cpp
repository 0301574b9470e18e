/*
 * Maps between device and engine orientation codes through one table of pairs, searched linearly
 * in either direction. A value missing from the table is logged to stderr and asserted on.
 */
#include "binding/Orientation.h"

#include <cstdio>

#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"

namespace Tessera {
namespace {

using farview::device::InterfaceOrientation;

struct Pair {
  InterfaceOrientation device;
  int engine;
};

constexpr Pair kTable[] = {
    {InterfaceOrientation::Unknown, Platform::ORIENTATION_UNKNOWN},
    {InterfaceOrientation::Portrait, Platform::ORIENTATION_PORTRAIT},
    {InterfaceOrientation::PortraitUpsideDown, Platform::ORIENTATION_PORTRAIT_UPSIDE_DOWN},
    {InterfaceOrientation::LandscapeRight, Platform::ORIENTATION_LANDSCAPE_RIGHT},
    {InterfaceOrientation::LandscapeLeft, Platform::ORIENTATION_LANDSCAPE_LEFT},
};

}  // namespace

int convert(InterfaceOrientation deviceOrientation) {
  for (const Pair& pair : kTable) {
    if (pair.device == deviceOrientation) return pair.engine;
  }
  std::fprintf(stderr, "iosOrientation: %d\n", static_cast<int>(deviceOrientation));
  // The negated string literal is false, so this assertion always fails and carries the text as
  // its message. If execution continues, unknown is returned.
  TESSERA_ASSERT(!"unknown device orientation");
  return Platform::ORIENTATION_UNKNOWN;
}

InterfaceOrientation convert(int engineOrientation) {
  for (const Pair& pair : kTable) {
    if (pair.engine == engineOrientation) return pair.device;
  }
  std::fprintf(stderr, "orientation: %d\n", engineOrientation);
  TESSERA_ASSERT(!"unknown engine orientation");
  return InterfaceOrientation::Unknown;
}

}  // namespace Tessera
