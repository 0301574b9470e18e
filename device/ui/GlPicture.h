#pragma once
// The one place where the screen takes an OpenGL layer's picture from its context: what the context
// shows now (its last presented picture), straight alpha, its rows in the order the read-back keeps
// (RgbaImage::rowOrder). The context keeps it until it presents again; null when the context cannot be
// made current.
// Threads: main thread only (the context's thread).

#include "device/gl/RgbaImage.h"

namespace farview::device {

class GlContext;

const RgbaImage* currentGlPicture(GlContext& context);

}  // namespace farview::device
