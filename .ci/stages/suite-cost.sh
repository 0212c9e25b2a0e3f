#!/usr/bin/env bash
# Each case, run alone, pays for itself only, in processor time and in memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 tools/cost/suite_cost.py build/dev
