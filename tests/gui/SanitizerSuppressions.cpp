// Built-in suppressions for sanitizer builds of the GUI tests. The sanitizer runtimes ask for
// these at start-up; without a sanitizer nothing calls them.
//
// Leaks: GTK, GLib and fontconfig keep process-wide caches until exit.
// Races: GLib locks with futexes that ThreadSanitizer cannot see, so every hand-over inside the
// uninstrumented desktop libraries (GLib's main-loop wake-up, fontconfig's and GIO's worker
// threads) looks like a race. Our own threads are checked by the engine's tests, where no toolkit
// runs. Nothing of ours is suppressed.

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libX11.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgtk-3.so\n"
           "race:libgdk-3.so\n"
           "race:libfontconfig.so\n"
           "race:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libcairo.so\n";
}
