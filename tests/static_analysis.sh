#!/usr/bin/env bash
# clang-tidy (with the checks in .clang-tidy) and cppcheck over the programs, the tests
# and the fuzzer, and cppcheck over the Windows sources as a 64-bit Windows build sees
# them. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The dev, fuzz and windows-test builds' compile commands; a build already configured
# is used as it is.
for preset in dev fuzz windows-test; do
    [ -f "build/$preset/compile_commands.json" ] || cmake --preset "$preset" >/dev/null
done

# clang says "N warnings generated." for each file, counting the warnings it found in
# system headers and then suppressed, and run-clang-tidy echoes each command it runs.
# Only real findings are worth showing.
tidy() {
    local status
    set +e
    run-clang-tidy-14 -quiet "$@" 2>&1 | grep -v -E '^([0-9]+ warnings? generated\.|clang-tidy-14 .* -quiet .*)$'
    status=${PIPESTATUS[0]}
    set -e
    return "$status"
}

echo "== clang-tidy"
tidy -p build/dev -j "$(nproc)"
tidy -p build/fuzz -j "$(nproc)" 'tests/(fuzz_record|make_fuzz_seeds)\.cpp$'

echo "== cppcheck"
# The test tables' members are read through GoogleTest's macros, which cppcheck
# does not follow.
for build in dev fuzz; do
    cppcheck --project="build/$build/compile_commands.json" --library=googletest --library=posix \
        --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
        --suppress=missingIncludeSystem --suppress='unusedStructMember:tests/*' \
        --error-exitcode=1 -q
done
# Only the project's own files: the Windows build compiles GoogleTest from source.
cppcheck --project=build/windows-test/compile_commands.json --platform=win64 --library=windows \
    --library=googletest --file-filter='src/*' --file-filter='tests/*' \
    --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
    --suppress=missingIncludeSystem --suppress='unusedStructMember:tests/*' \
    --error-exitcode=1 -q
echo "static analysis: clean"
