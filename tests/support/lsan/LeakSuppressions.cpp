// fontconfig keeps the font patterns it has read for the life of the process (pango's font map holds
// them and nothing frees them before exit). LeakSanitizer would report them in every test that sets
// text; they are not ours to free.
// libdbus keeps a buffer of its own once SDL's video (the desktop window's tests) has talked to the
// session bus for its input methods; SDL shuts the bus down, the library keeps the buffer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
// Those suppressions are known and kept: a program's exit does not list them on standard error, where a
// test reads what the program itself said.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
