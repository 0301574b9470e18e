#pragma once
// The user interface's thread is the main thread (device/runloop/MainThread.h): every user-interface
// object is main-thread only and asserts it with FARVIEW_UI_THREAD().
// Threads: any.

#include "device/runloop/MainThread.h"

namespace farview::device {

// True on the user interface's thread, the main thread.
inline bool isUiThread() { return isMainThread(); }

}  // namespace farview::device
