// Built-in suppressions for sanitizer builds of the keyring tests. The sanitizer runtimes ask for
// these at start-up; without a sanitizer nothing calls them.
//
// Leaks: GLib keeps process-wide tables until exit (a few hundred blocks of 8 bytes in a run of
// these tests).
// Races: GLib locks with futexes that ThreadSanitizer cannot see, so hand-overs between GIO's
// worker threads (the D-Bus connection's, the task pool's) look like races. Nothing of ours is
// suppressed.

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libsecret-1.so\n";
}
