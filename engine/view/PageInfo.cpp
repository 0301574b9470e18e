/*
 * Defines the constructor, which only records the orientation the geometry is for.
 */
#include "engine/view/PageInfo.h"

namespace Tessera {

PageInfo::PageInfo(int orientation) : orientation(orientation) {}

}  // namespace Tessera
