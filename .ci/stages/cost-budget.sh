#!/usr/bin/env bash
# The cost budget of the release build.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build --preset release --target cost-budget
