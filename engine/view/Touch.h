#pragma once
// One finger as the platform binding tracks it. Positions are view points, origin at the top left of
// the view, y growing downward. The binding owns each record and keeps it alive and unchanged in place
// until the touch has been passed to TouchHandler::touchesEnded or touchesCancelled.
// Threads: main thread only.

namespace Tessera {

struct Touch {
  float x = 0, y = 0;            // current position
  float prevX = 0, prevY = 0;    // position at the previous event of this finger
  float startX = 0, startY = 0;  // position when the finger went down
  double timestamp = 0;          // time of the latest event as the platform reports it; carried, not read
};

}  // namespace Tessera
