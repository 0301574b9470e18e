#pragma once
// The page record as the device makes it: the engine's PageInfo with a pointer back to the
// TesseraPageInfo that owns it, so the device side can go from an engine page to the application's.
// Threads: main thread only, like the record.

#include "engine/view/PageInfo.h"

class TesseraPageInfo;

namespace Tessera {

class PageInfoiOS : public PageInfo {
 public:
  PageInfoiOS(int orientation, TesseraPageInfo* pageOwner) : PageInfo(orientation), owner(pageOwner) {}

  TesseraPageInfo* owner;  // not retained
};

}  // namespace Tessera
