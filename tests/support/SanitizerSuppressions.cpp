// Built-in suppressions for sanitizer builds of the test programs. The sanitizer runtimes ask for
// these at start-up; without a sanitizer nothing calls them. Weak, so that a program with a list of
// its own (the GUI tests, with the whole desktop stack) replaces this one.
//
// The keyring calls bring GLib into the programs (the command-line program looks for stored
// passwords on every run).
// Leaks: GLib keeps process-wide tables until exit (a few hundred blocks of 8 bytes in a run of the
// keyring tests).
// Races: GLib locks with futexes that ThreadSanitizer cannot see, so every hand-over between GIO's
// worker threads (the D-Bus connection's, the task pool's) and the calling thread looks like a
// race inside GLib. Nothing of ours is suppressed: our own code never shares memory with those
// threads except through GLib.

extern "C" __attribute__((weak, visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}

extern "C" __attribute__((weak, visibility("default"), used)) const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n";
}
