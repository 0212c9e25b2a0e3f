#!/usr/bin/env bash
# Static analysis of the windows-test build.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash .ci/static_analysis.sh windows
