#!/usr/bin/env bash
# The whole suite again, on the Windows .exe files under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset windows-test
