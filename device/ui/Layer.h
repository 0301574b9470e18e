#pragma once
// The drawing properties of a view's layer: its kind (plain or OpenGL, fixed at creation), corner
// radius, masking, border, shadow, gradient sublayers and contents scale. An OpenGL layer shows the
// picture of the context whose storage was allocated from it, at the view's place.
// Threads: main thread only.

#include <optional>
#include <vector>

#include "device/canvas/Color.h"
#include "device/ui/Geometry.h"

namespace farview::device {

class GlContext;

// A sublayer that paints a gradient under the view's own content: colours from top to bottom at their
// locations (evenly spread when none are given); the end colours extend beyond the first and last.
struct GradientLayer {
  std::vector<Color> colors;
  std::vector<double> locations;
  Rect frame;
};

class Layer {
 public:
  enum class Kind { Plain, OpenGl };

  explicit Layer(Kind kind) : m_kind(kind) {}
  Kind kind() const { return m_kind; }

  double cornerRadius = 0;
  bool masksToBounds = false;
  double borderWidth = 0;
  Color borderColor = Color::black();
  std::optional<Color> shadowColor;  // absent: black
  double shadowOpacity = 0;
  double shadowRadius = 3;
  Size shadowOffset{0, -3};
  double contentsScale = 1;
  bool opaque = false;

  // Inserts a gradient sublayer at `index` (0 = lowest).
  void insertGradient(GradientLayer gradient, std::size_t index);
  const std::vector<GradientLayer>& gradients() const { return m_gradients; }
  std::vector<GradientLayer>& gradients() { return m_gradients; }

  // OpenGL layers: gives `context` a colour buffer of `pixelWidth` x `pixelHeight` (the view's bounds
  // times the contents scale) and shows its picture from then on. False on a plain layer or a failure.
  bool allocateStorage(GlContext& context, int pixelWidth, int pixelHeight);
  GlContext* glContext() const { return m_glContext; }
  void forgetContext(const GlContext* context) {
    if (m_glContext == context) m_glContext = nullptr;
  }

 private:
  const Kind m_kind;
  std::vector<GradientLayer> m_gradients;
  GlContext* m_glContext = nullptr;  // not owned: the view's owner keeps it and calls forgetContext
};

}  // namespace farview::device
