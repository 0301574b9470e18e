/*
 * Creates page records and converts their orientation between the device's integer values and the
 * engine's own value. Each record owns a PageInfoiOS that is given a pointer back to the record.
 */
#include "binding/TesseraPageInfo.h"

#include "binding/Orientation.h"
#include "binding/PlatformiOS.h"

std::shared_ptr<TesseraPageInfo> TesseraPageInfo::pageInfo() {
  return std::shared_ptr<TesseraPageInfo>(new TesseraPageInfo);
}

TesseraPageInfo::TesseraPageInfo()
    : _private(std::make_unique<Tessera::PageInfoiOS>(Tessera::PlatformiOS::instance().getOrientation(), this)) {}

// The value is converted back through Tessera::convert, so the caller always sees a device
// orientation value.
int TesseraPageInfo::orientation() const { return static_cast<int>(Tessera::convert(_private->orientation)); }

void TesseraPageInfo::setOrientation(int orientation) {
  _private->orientation = Tessera::convert(static_cast<farview::device::InterfaceOrientation>(orientation));
}
