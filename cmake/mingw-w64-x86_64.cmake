# Cross-compiles for 64-bit Windows with Debian's mingw-w64, and runs what it builds
# (tests, test discovery, the demo) under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Wine prefix of the build's own, quiet, and without the .NET and HTML runtimes
# that Wine would otherwise offer to install into it.
set(QUILLMARSH_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
set(QUILLMARSH_WINE_ENV WINEPREFIX=${QUILLMARSH_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${QUILLMARSH_WINE_ENV} wine)
