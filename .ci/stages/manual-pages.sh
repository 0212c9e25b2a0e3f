#!/usr/bin/env bash
# The manual pages as they ship, with the version in their footers.
set -euo pipefail
cd "$(dirname "$0")/../.."
mandoc -Tlint -W warning build/release/docs/quillmarsh-toggle.1 build/release/docs/quillmarsh-status.1 \
    build/release/docs/quillmarsh-set.1
echo "mandoc: the three pages are clean"
