# Included by mingw-w64.cmake: the Windows test programs run under Wine, in a prefix of the build
# tree (ORLAPEN_WINEPREFIX), through wine-run.sh.
find_program(ORLAPEN_WINE wine)
if(NOT ORLAPEN_WINE)
    return()
endif()
if(NOT ORLAPEN_WINEPREFIX)
    set(ORLAPEN_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix for the tests")
endif()
set(ORLAPEN_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR "${ORLAPEN_WINE_RUN};${ORLAPEN_WINEPREFIX}")

# A cold Wine start (wineserver and its system processes) takes seconds, on a busy machine more
# than the 5 s gtest_discover_tests() allows for listing a program's tests. So ctest starts the
# session once, without a time limit, before it lists any tests; the programs then start in a
# fraction of a second.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile)
    set(session "${CMAKE_BINARY_DIR}/wine-session.cmake")
    file(WRITE "${session}" "execute_process(COMMAND \"${ORLAPEN_WINE_RUN}\" \"${ORLAPEN_WINEPREFIX}\")\n")
    get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    # list(FIND), not IN_LIST: third-party builds with old policy settings read this file too.
    list(FIND includes "${session}" at)
    if(at EQUAL -1)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${session}")
    endif()
endif()
