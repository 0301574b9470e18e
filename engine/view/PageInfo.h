#pragma once
// The geometry of one remote page as the device shows it: a rectangle cut out of the host's display
// and scaled into the view. The platform binding makes and frees one record per remote page; the
// engine only keeps raw pointers to the record of the current page.
// Threads: main thread only (the application writes it when server messages arrive, the controller
// reads and writes it, the view reads it while drawing). No lock: the receive and decoder threads
// never touch it. Fields are plain data with no clamping: users that divide check for themselves.

#include <string>

namespace Tessera {

class PageInfo {
 public:
  // orientation uses the coding of Platform::getOrientation (-1 unknown, 0 to 3).
  explicit PageInfo(int orientation);
  virtual ~PageInfo() = default;

  std::string name;            // the page's title, UTF-8
  float srcX = 0.0f;           // left edge of the page's source rectangle on the host display, host pixels
  float srcY = 0.0f;           // top edge of the source rectangle
  float srcWidth = 0.0f;       // width of the source rectangle
  float srcHeight = 0.0f;      // height of the source rectangle
  float clientOffsetX = 0.0f;  // view points: view x lies on host x = srcX + (x + clientOffsetX) / scale
  float clientOffsetY = 0.0f;  // the same vertically
  float scale = 1.0f;          // view points per host pixel (zoom)
  int orientation;             // the orientation this geometry was made for
};

}  // namespace Tessera
