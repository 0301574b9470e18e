#pragma once
// What either drawing path of the TesseraView shows beside the picture: black, whatever was drawn there
// before. Shared by the OpenGL ES 2 tests and the canvas tests (each a process of its own).
// Threads: the test thread is the main thread and runs the virtual main loop.

#include <functional>
#include <string>

#include "binding/PlatformiOS.h"
#include "binding/TesseraView.h"

namespace farview::test {

// On a 320 x 460 view showing the whole picture (two points a picture pixel), streamed by two sessions
// (media cached under `name` and a suffix): a 160 x 120 picture with the page zoomed in (the picture
// fills the view) and back out to its width, black below its 240 points; the loupe over the picture's
// bottom edge (its frame reaching below it), then off, black there again; then the second session's
// 160 x 64 picture, black below its 128 points. On the canvas path, a second picture of that session
// then marks only its own box as drawn. `watch` is told the view once it is made (its pictures' refresh
// hook goes to it) and null before it goes.
void expectBlackBesideThePicture(Tessera::PlatformiOS& platform, const std::string& name,
                                 const std::function<void(TesseraView*)>& watch);

}  // namespace farview::test
