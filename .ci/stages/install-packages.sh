#!/usr/bin/env bash
# Installs what a fresh machine lacks: for the Linux stages, or for the Windows ones
# (the cross-compiler and Wine). Recommended packages (Wine's fonts, sound and
# graphics among them) are not needed by console programs and would take minutes more.
#
# usage: install-packages.sh linux|windows
set -euo pipefail
cd "$(dirname "$0")/../.."
case ${1:-} in
    linux)
        apt-get update
        apt-get install -y --no-install-recommends \
            cmake ninja-build g++ libgtest-dev python3 valgrind strace util-linux git \
            clang libclang-rt-dev clang-tidy cppcheck binutils mandoc lintian man-db mmdebstrap ansible-core \
            systemd
        ;;
    windows)
        apt-get install -y --no-install-recommends g++-mingw-w64-x86-64 wine wine64 locales
        ;;
    *)
        echo "usage: install-packages.sh linux|windows" >&2
        exit 2
        ;;
esac
