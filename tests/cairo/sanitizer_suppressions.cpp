// What ThreadSanitizer is told to leave alone in the Cairo device's tests.
//
// Debian's Cairo and pixman are shared libraries built without the sanitizer. Contexts on
// different threads may paint at once, and Cairo hands the blocks of its paths, patterns and
// clips from one thread to another through pools of freed objects kept with atomic operations
// the sanitizer cannot see, so a block one band's stroke freed and another's reused looks like
// a race (a block the library allocated, written with memcpy by two threads, all inside the
// library). Races in which the libraries themselves take part are left out; ours are still
// reported. The sanitizer finds the list through the program's exported symbols.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libcairo.so\nrace:libpixman-1.so\n";
}
