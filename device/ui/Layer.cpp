/*
 * Keeps a layer's gradient sublayers in order and ties an OpenGL layer to the context whose colour
 * buffer it sized.
 */
#include "device/ui/Layer.h"

#include <algorithm>
#include <string>

#include "device/gl/GlContext.h"

namespace farview::device {

void Layer::insertGradient(GradientLayer gradient, std::size_t index) {
  // An index past the end appends.
  index = std::min(index, m_gradients.size());
  m_gradients.insert(m_gradients.begin() + static_cast<std::ptrdiff_t>(index), std::move(gradient));
}

bool Layer::allocateStorage(GlContext& context, int pixelWidth, int pixelHeight) {
  if (m_kind != Kind::OpenGl) return false;
  std::string error;
  // Negative sizes become zero; the context is recorded only after a successful resize.
  if (!context.resize(std::max(0, pixelWidth), std::max(0, pixelHeight), &error)) return false;
  m_glContext = &context;
  return true;
}

}  // namespace farview::device
