#include "app/session/PageViewport.h"

std::optional<PageGeometry> viewportGeometry(std::uint32_t srcX, std::uint32_t srcY, std::uint32_t srcWidth,
                                             float viewWidth, float viewHeight, float hostHeight) {
  // A zero width would make the scale 0 or infinite and the height a division by zero.
  if (srcWidth == 0 || !(viewWidth > 0)) return std::nullopt;
  PageGeometry viewport;
  viewport.srcX = static_cast<float>(srcX);
  viewport.srcY = static_cast<float>(srcY);
  viewport.srcWidth = static_cast<float>(srcWidth);
  viewport.scale = viewWidth / viewport.srcWidth;
  const float shown = viewHeight / viewport.scale;
  const float atLeastOne = shown < 1.0f ? 1.0f : shown;
  viewport.srcHeight = atLeastOne < hostHeight ? atLeastOne : hostHeight;
  return viewport;
}
