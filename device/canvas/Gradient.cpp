/*
 * Pairs each colour with its given location or, where the locations run out, an even share of
 * 0..1: three colours with no locations get 0, 0.5 and 1, and a lone colour gets 0.
 */
#include "device/canvas/Gradient.h"

namespace farview::device {

Gradient::Gradient(const std::vector<Color>& colors, const std::vector<double>& locations) {
  for (std::size_t i = 0; i < colors.size(); ++i) {
    double location;
    if (i < locations.size()) {
      location = locations[i];
    } else {
      location = colors.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(colors.size() - 1);
    }
    stops.push_back({location, colors[i]});
  }
}

}  // namespace farview::device
