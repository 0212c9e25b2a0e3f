#!/usr/bin/env bash
# The demo, as the README shows it.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset demo
