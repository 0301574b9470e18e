#pragma once
// The one place where the screen takes an OpenGL layer's picture from its context: what the context
// shows now (its last presented picture), rows top to bottom, straight alpha.
// Threads: main thread only (the context's thread).

#include "device/gl/RgbaImage.h"

namespace farview::device {

class GlContext;

RgbaImage currentGlPicture(GlContext& context);

}  // namespace farview::device
