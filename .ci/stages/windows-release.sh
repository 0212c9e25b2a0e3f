#!/usr/bin/env bash
# The Windows release archive, its files checked to be self-contained.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset windows-package
bash .ci/check_binaries.sh
