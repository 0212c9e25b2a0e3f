# Cross-compiles for 64-bit Windows with Debian's mingw-w64. What it builds runs under
# Wine (the tests, their discovery at test time, the demo); building needs no Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Every .exe is linked statically, the tests as well as the program: Wine finds no
# mingw-w64 C++ runtime DLLs (libstdc++, libgcc, libwinpthread) to load beside them,
# and an operator's Windows has none either.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Wine prefix of the build's own, quiet, and without the .NET and HTML runtimes
# that Wine would otherwise offer to install into it.
set(QUILLMARSH_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
set(QUILLMARSH_WINE_ENV WINEPREFIX=${QUILLMARSH_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
# Wine runs every program through tests/wine_gtest.sh, which runs again, once, a test
# program that Wine ended before it printed anything.
set(CMAKE_CROSSCOMPILING_EMULATOR env ${QUILLMARSH_WINE_ENV} sh ${CMAKE_CURRENT_LIST_DIR}/../tests/wine_gtest.sh)
