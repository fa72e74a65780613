// What ThreadSanitizer is told to leave alone in the viewer's tests.
//
// Debian's cpp-httplib is a shared library built without the sanitizer. A function-local static
// of its request parsing is made by the first worker that parses a request and read by the
// others after an inline check of its guard that the sanitizer cannot see, so each read looks
// like a race with the first worker's writes (a block the library allocated, written with
// memcpy by one worker and compared with memcmp by another, all inside the library).
// Races in which the library itself takes part are left out; ours are still reported. The
// sanitizer finds the list through the program's exported symbols, whatever the build hides.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}
