#include "device/ui/GlPicture.h"

#include "device/gl/GlContext.h"

namespace farview::device {

const RgbaImage* currentGlPicture(GlContext& context) {
  // The picture is read back from the context's shown buffer, so the context is made current for it.
  if (!context.makeCurrent()) {
    return nullptr;
  }
  return &context.currentPicture();
}

}  // namespace farview::device
