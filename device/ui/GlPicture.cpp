#include "device/ui/GlPicture.h"

#include "device/gl/GlContext.h"

namespace farview::device {

RgbaImage currentGlPicture(const GlContext& context) { return context.presented(); }

}  // namespace farview::device
