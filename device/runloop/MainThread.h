#pragma once
// The main thread: the thread that runs the process's main loop. The first main loop the process makes
// registers the thread that makes it, once (the loop's thread until it runs; the application makes its
// loop on the thread that runs it). Every question "is this the main thread" of the device, the
// binding and the application answers from here: isUiThread, the main loop's isLoopThread and
// Tessera::isMainThread. Before any main loop exists no thread is the main thread.
// FARVIEW_UI_THREAD() is the one check of it: off the main thread it stops the program as every failed
// assertion does, naming the function, the source file, the line and "isMainThread()".
// Threads: any; the registration is one atomic exchange.

#include "device/Check.h"

namespace farview::device {

// Makes the calling thread the main thread unless one is registered already (MainLoop's constructor).
void registerMainThread();
// True on the thread that runs the process's main loop.
bool isMainThread();

}  // namespace farview::device

// The caller must be on the main thread.
#define FARVIEW_UI_THREAD() FARVIEW_CHECK(::farview::device::isMainThread())
