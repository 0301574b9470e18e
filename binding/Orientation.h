#pragma once
// Conversions between the device's interface orientation and the engine's orientation coding
// (-1 unknown, 0 portrait, 1 upside down, 2 landscape left, 3 landscape right). The landscape values
// swap: the device counts landscape by where the home button is, the engine by the way it turned.
// A value outside the table is a programming error (logged, then an assertion).
// Threads: pure functions, any thread.

#include "device/ui/InterfaceOrientation.h"

namespace Tessera {

int convert(farview::device::InterfaceOrientation deviceOrientation);
farview::device::InterfaceOrientation convert(int engineOrientation);

}  // namespace Tessera
