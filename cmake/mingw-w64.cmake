# Cross build for Windows 7 SP1 and later with Debian's mingw-w64 (POSIX threads flavour), tests
# run under Wine. 64-bit unless -DORLAPEN_WINDOWS_ARCH=x86 asks for 32-bit x86.
#
#   cmake --preset windows                      (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake)
#   cmake --preset windows-x86
#
# The third-party libraries (libcurl, libsodium, GoogleTest, cpp-httplib) come from the prefix that
# scripts/windows-deps.sh builds: -DORLAPEN_MINGW_DEPS=DIR, else $ORLAPEN_MINGW_DEPS, else the
# prefix that script reports for this checkout. Every program is linked statically, so an .exe
# needs only the DLLs that come with Windows.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

if(NOT ORLAPEN_WINDOWS_ARCH AND DEFINED ENV{ORLAPEN_WINDOWS_ARCH})
    set(ORLAPEN_WINDOWS_ARCH "$ENV{ORLAPEN_WINDOWS_ARCH}")
endif()
if(NOT ORLAPEN_WINDOWS_ARCH)
    set(ORLAPEN_WINDOWS_ARCH x64)
endif()
if(ORLAPEN_WINDOWS_ARCH STREQUAL "x64")
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(ORLAPEN_MINGW_TRIPLE x86_64-w64-mingw32)
elseif(ORLAPEN_WINDOWS_ARCH STREQUAL "x86")
    set(CMAKE_SYSTEM_PROCESSOR x86)
    set(ORLAPEN_MINGW_TRIPLE i686-w64-mingw32)
else()
    message(FATAL_ERROR "ORLAPEN_WINDOWS_ARCH is x64 or x86, not '${ORLAPEN_WINDOWS_ARCH}'")
endif()
set(ORLAPEN_WINDOWS_ARCH "${ORLAPEN_WINDOWS_ARCH}" CACHE STRING "Windows architecture: x64 or x86")
# The -posix compilers: std::thread, std::mutex and std::condition_variable need winpthreads.
set(CMAKE_C_COMPILER ${ORLAPEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORLAPEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORLAPEN_MINGW_TRIPLE}-windres)

# try_compile() projects read this file again; hand them what the first pass worked out.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORLAPEN_MINGW_DEPS ORLAPEN_WINDOWS_ARCH)

if(NOT ORLAPEN_MINGW_DEPS AND DEFINED ENV{ORLAPEN_MINGW_DEPS})
    set(ORLAPEN_MINGW_DEPS "$ENV{ORLAPEN_MINGW_DEPS}")
endif()
if(NOT ORLAPEN_MINGW_DEPS)
    get_filename_component(source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    execute_process(
        COMMAND bash "${source_root}/scripts/windows-deps.sh" --arch ${ORLAPEN_WINDOWS_ARCH} --print-prefix
        OUTPUT_VARIABLE ORLAPEN_MINGW_DEPS
        ERROR_VARIABLE deps_error
        RESULT_VARIABLE deps_result
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT deps_result EQUAL 0)
        message(FATAL_ERROR "No Windows libraries for this checkout yet: run scripts/windows-deps.sh "
                            "(or scripts/build-windows.sh), or pass -DORLAPEN_MINGW_DEPS=DIR.\n${deps_error}")
    endif()
endif()
set(ORLAPEN_MINGW_DEPS "${ORLAPEN_MINGW_DEPS}" CACHE PATH
    "Prefix of the Windows builds of libcurl, libsodium, GoogleTest and cpp-httplib")

# Libraries, headers and CMake packages from the prefix and the mingw-w64 runtime only; programs
# (pkg-config, python3, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${ORLAPEN_MINGW_DEPS}" /usr/${ORLAPEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg_check_modules() reads the prefix's .pc files and never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ORLAPEN_MINGW_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Windows 7 SP1 is the oldest system served: calls that came later stay out of the headers, so
# using one is a compile error rather than a program that does not start there. UNICODE makes
# the unsuffixed Windows names the wide (W) calls.
set(ORLAPEN_WINDOWS_DEFINES "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE")
set(CMAKE_C_FLAGS_INIT "${ORLAPEN_WINDOWS_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${ORLAPEN_WINDOWS_DEFINES}")
set(CMAKE_RC_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DUNICODE -D_UNICODE")

# No libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# ctest and gtest_discover_tests() run the .exe files under Wine. Apart, because what lies there
# does not change how the libraries of scripts/windows-deps.sh are built (it hashes this file).
include("${CMAKE_CURRENT_LIST_DIR}/wine-tests.cmake")
