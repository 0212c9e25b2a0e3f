#!/usr/bin/env bash
# The programs, the sample-map maker and the demo need no GoogleTest, nor do the few
# tests that run them alone. The rest of the suite is left out, and then fails
# plainly, through googletest-missing, instead of passing without its cases.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset dev -B build/no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
cmake --build build/no-gtest --target quillmarsh-programs make-sample-map
ctest --test-dir build/no-gtest -R '^demo$' --output-on-failure --no-tests=error
echo "expected to fail: googletest-missing, which stands in for the cases a build without GoogleTest leaves out"
if ctest --test-dir build/no-gtest -R '^googletest-missing$' --no-tests=error; then
    echo "the test suite passed without GoogleTest" >&2
    exit 1
fi
echo "googletest-missing failed, as it must"
