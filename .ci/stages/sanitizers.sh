#!/usr/bin/env bash
# The whole suite under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset asan
