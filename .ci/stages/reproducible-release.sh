#!/usr/bin/env bash
# The release files built again from a second clone in another folder, later and in
# another time zone: the same bytes show they are reproducible.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/programs.sh build/release
exe_files=("${programs[@]/#/build/windows/}")
release_files=(
    "${programs[@]/#/build/release/}"
    "${exe_files[@]/%/.exe}"
    build/release/packages/quillmarsh-toggle-*-Linux-x86_64.tar.gz
    build/release/packages/quillmarsh-toggle-*-Linux-x86_64.tar.gz.sha256
    build/release/packages/quillmarsh-toggle_*_amd64.deb
    build/release/packages/quillmarsh-toggle_*_amd64.deb.sha256
    build/release/packages/quillmarsh-server-*.tar.gz
    build/release/packages/quillmarsh-server-*.tar.gz.sha256
    build/windows/packages/quillmarsh-toggle-*-Windows-x86_64.zip
    build/windows/packages/quillmarsh-toggle-*-Windows-x86_64.zip.sha256
)
second=$(mktemp -d "${CI_SCRATCH:-/tmp}/second-clone.XXXXXX")
git clone -q . "$second/clone"
second="$second/clone"
(
    cd "$second"
    export TZ=Pacific/Auckland
    cmake --workflow --preset package >/dev/null
    cmake --workflow --preset windows-package >/dev/null
)
for file in "${release_files[@]}"; do
    cmp "$file" "$second/$file"
    echo "same bytes from both clones: $file"
done
cat build/release/packages/*.sha256 build/windows/packages/*.sha256
