#!/usr/bin/env bash
# clang-tidy (with the checks in .clang-tidy) and cppcheck over the programs, the tests
# and the fuzzer, and cppcheck over the Windows sources as a 64-bit Windows build sees
# them. Any finding fails the run.
#
# usage: static_analysis.sh [linux|windows]
# Either part alone, or both by default. CI runs the Linux part while the Windows
# suite runs, and the Windows part once that suite has configured its build.
set -euo pipefail
cd "$(dirname "$0")/.."
part=${1:-all}

# A build already configured is used as it is.
configured() {
    [ -f "build/$1/compile_commands.json" ] || cmake --preset "$1" >/dev/null
}

# The release's own clang-tidy, whatever its version. clang says "N warnings
# generated." for each file, counting the warnings it found in system headers and
# then suppressed, and run-clang-tidy echoes each command it runs (Debian 13's with
# its count and time in front, and an empty line after). Only real findings are
# worth showing.
tidy() {
    local status
    set +e
    run-clang-tidy -quiet "$@" 2>&1 |
        grep -v -E '^([0-9]+ warnings? generated\.|(\[ *[0-9]+/[0-9]+\]\[[0-9.]+s\] )?clang-tidy(-[0-9]+)? .* -quiet .*|)$'
    status=${PIPESTATUS[0]}
    set -e
    return "$status"
}

# cppcheck with the project's settings. Any finding fails the run, but for its notes
# on how far it looked ("information:"), which come and go from one release to the
# next and say nothing of the code. The test tables' members are read through
# GoogleTest's macros, which cppcheck does not follow.
cppcheck_over() {
    local findings
    findings=$(mktemp)
    set +e
    cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
        --library=googletest --suppress=missingIncludeSystem --suppress='unusedStructMember:tests/*' \
        --template='{file}:{line}:{column}: {severity}: {message} [{id}]' -q "$@" 2>"$findings"
    local status=$?
    set -e
    cat "$findings"
    if [ "$status" != 0 ] || grep -v -q ': information: ' "$findings"; then
        rm -f "$findings"
        return 1
    fi
    rm -f "$findings"
}

# The dev and fuzz builds.
linux_part() {
    configured dev
    configured fuzz
    echo "== clang-tidy"
    tidy -p build/dev -j "$(nproc)"
    tidy -p build/fuzz -j "$(nproc)" 'tests/(fuzz_record|make_fuzz_seeds)\.cpp$'

    echo "== cppcheck"
    for build in dev fuzz; do
        cppcheck_over --project="build/$build/compile_commands.json" --library=posix
    done
}

# The windows-test build, which compiles GoogleTest from source: only the project's
# own files are checked.
windows_part() {
    configured windows-test
    echo "== cppcheck, as 64-bit Windows"
    cppcheck_over --project=build/windows-test/compile_commands.json --platform=win64 --library=windows \
        --file-filter='src/*' --file-filter='tests/*'
}

case $part in
    linux) linux_part ;;
    windows) windows_part ;;
    all)
        # Each on its own line: a function called as part of "&&" runs with set -e
        # off, and would go on past a finding.
        linux_part
        windows_part
        ;;
    *)
        echo "usage: $0 [linux|windows]" >&2
        exit 2
        ;;
esac
echo "static analysis ($part): clean"
