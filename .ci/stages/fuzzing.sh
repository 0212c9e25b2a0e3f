#!/usr/bin/env bash
# A bounded fuzzing run, from the committed seeds, which must be what the seed maker
# writes today.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset fuzz
cmake --build --preset fuzz
work=$(mktemp -d "${CI_SCRATCH:-/tmp}/fuzzing.XXXXXX")
mkdir "$work/seeds" "$work/corpus"
build/fuzz/tests/make-fuzz-seeds "$work/seeds"
diff -r "$work/seeds" tests/fuzz-seeds
# Coverage stops growing within the first few seconds; 20 s leaves a wide margin.
build/fuzz/tests/quillmarsh-fuzz -max_total_time=20 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" tests/fuzz-seeds
