#pragma once
// The user interface's thread: the thread that made the first user-interface object (the main thread).
// Every user-interface object is main-thread only and asserts it with FARVIEW_UI_THREAD().
// Threads: any; the thread's identity is set once, atomically.

#include "device/Check.h"

namespace farview::device {

// True on the user interface's thread; the first call from any thread makes that thread it.
bool isUiThread();

}  // namespace farview::device

#define FARVIEW_UI_THREAD() FARVIEW_CHECK(::farview::device::isUiThread())
