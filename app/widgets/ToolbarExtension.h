#pragma once
// The rule for every toolbar the application makes: a toolbar with a clear background paints nothing
// of its own (its items still show), so it can lie over a drawn background. `setTransparent` makes a
// toolbar so.
// Threads: main thread only.

#include "device/ui/Toolbar.h"

void setTransparent(farview::device::Toolbar& toolbar);
