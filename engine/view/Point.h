#pragma once
// A point or a vector in view points.

namespace Tessera {

struct Point {
  float x = 0;
  float y = 0;
};

}  // namespace Tessera
