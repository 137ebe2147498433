/* A real Windows DLL: an executable image, yet no program to swap in. */
__declspec(dllexport) int TinyLibraryAnswer(void) {
    return 42;
}
