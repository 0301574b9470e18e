// fontconfig keeps the font patterns it has read for the life of the process (pango's font map holds
// them and nothing frees them before exit). LeakSanitizer would report them in every test that sets
// text; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
