/*
 * Stores the viewport's pixel size and pixels-per-point scale as given.
 */
#include "engine/view/Renderer.h"

namespace Tessera {

void Renderer::setViewport(int width, int height, float scale) {
  m_viewportWidth = width;
  m_viewportHeight = height;
  m_scale = scale;
}

}  // namespace Tessera
