#include <sanitizer/lsan_interface.h>

#include <cstdlib>

// fontconfig keeps the font patterns it has read for the life of the process (pango's font map holds
// them and nothing frees them before exit). LeakSanitizer would report them in every test that sets
// text; they are not ours to free.
// libdbus keeps a buffer of its own once SDL's video (the desktop window's tests) has talked to the
// session bus for its input methods; SDL shuts the bus down, the library keeps the buffer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
// Those suppressions are known and kept: a program's exit does not list them on standard error, where a
// test reads what the program itself said.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

// LeakSanitizer's own check at exit runs after the shared libraries' destructors, which end threads of
// their own (Mesa's rasterizer workers among them) while its tracer stops and reads every thread; now
// and then the tracer then faults on a thread that is going away ("Tracer caught signal 11") and the
// process fails although nothing leaked. An exit handler registered here runs before those
// destructors (the libraries' finalizer was registered before any of our initializers ran), so the
// same check runs while every thread is whole; the one at exit then does nothing.
const int kLeakCheckBeforeTheLibrariesEnd = std::atexit([] { __lsan_do_leak_check(); });

}  // namespace
