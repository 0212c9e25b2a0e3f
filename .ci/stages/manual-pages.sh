#!/usr/bin/env bash
# The manual pages as they ship, with the version in their footers.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/programs.sh build/release
pages=("${programs[@]/#/build/release/docs/}")
mandoc -Tlint -W warning "${pages[@]/%/.1}"
echo "mandoc: the pages of ${programs[*]} are clean"
