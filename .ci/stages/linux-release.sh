#!/usr/bin/env bash
# The Linux release archive and the Debian package, installed, run and removed.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset package
bash .ci/check_debian_package.sh
