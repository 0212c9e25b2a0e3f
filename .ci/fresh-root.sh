#!/usr/bin/env bash
# Follows the README as a newcomer would, in a bare Debian root of the given suite
# made from the mirror that apt uses here: its set-up line, the demo and the test
# workflow, then the cost budget of the release build, the Windows suite under that
# release's Wine, and the static analysis with that release's tools. Needs root and
# mmdebstrap.
#
# usage: .ci/fresh-root.sh SUITE (such as trixie)
set -euo pipefail
cd "$(dirname "$0")/.."
suite=$1
source=$PWD

# The mirror of the first source apt knows here, in either of its formats.
mirror=""
for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] && [ -z "$mirror" ] || continue
    mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' "$sources" | head -n 1)
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\).*/\2/p' /etc/apt/sources.list | head -n 1)
fi
[ -n "$mirror" ] || { echo "fresh-root: no Debian mirror found in apt's sources" >&2; exit 1; }
echo "fresh-root: a bare Debian $suite root from $mirror"

root=$(mktemp -d)
mounted=()
cleanup() {
    # Unmounted in the reverse order of mounting, whatever happened, and only then
    # removed, so that nothing outside the root goes with it.
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" 2>/dev/null || true
    done
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "fresh-root: something is still mounted under $root, so it is left in place" >&2
    else
        rm -rf "$root"
    fi
}
trap cleanup EXIT

mmdebstrap --quiet --variant=minbase --include=git,ca-certificates "$suite" "$root" "$mirror"
# /dev is bound without what is mounted below it, so /dev/shm, which Ansible's
# worker processes need, is a tmpfs of the root's own.
for dir in proc sys dev dev/pts dev/shm; do
    case $dir in
        proc) mount -t proc proc "$root/proc" ;;
        sys) mount --rbind /sys "$root/sys" ;;
        dev) mount --bind /dev "$root/dev" ;;
        dev/pts) mount --bind /dev/pts "$root/dev/pts" ;;
        dev/shm) mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" ;;
    esac
    mounted+=("$root/$dir")
done

# The commit under test, cloned as the README clones it.
git clone -q "$source" "$root/root/quillmarsh-toggle"

# The README's own commands, so that the guide and this stage cannot drift apart.
setup=$(grep -m 1 '^apt-get update && apt-get install -y ' README.md)
workflows=$(grep -E '^cmake --workflow --preset (demo|test) ' README.md | sed 's/ *#.*//')
[ -n "$setup" ] && [ "$(echo "$workflows" | wc -l)" = 2 ] || {
    echo "fresh-root: the README's set-up line or its two workflow commands were not found" >&2
    exit 1
}
echo "fresh-root: in a bare Debian $suite root: $setup"
echo "$workflows" | sed 's/^/fresh-root: then: /'

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
        CI=true DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 sh -euc "$1"
}
in_root "$setup >/dev/null"
in_root "grep -m 1 PRETTY_NAME /etc/os-release; g++ --version | head -n 1; cmake --version | head -n 1"
in_root "cd /root/quillmarsh-toggle && $(echo "$workflows" | paste -sd '&' | sed 's/&/ \&\& /g')"
# The cost budget, which must hold on every system it is measured on; the release
# build is configured again, now that python3 is there to run it.
in_root "apt-get install -y --no-install-recommends python3 valgrind >/dev/null &&
    cd /root/quillmarsh-toggle && cmake --preset release >/dev/null &&
    cmake --build --preset release --target cost-budget"
# The Windows suite under this release's Wine, with the packages the development
# guide names for it.
in_root "apt-get install -y --no-install-recommends g++-mingw-w64-x86-64 googletest wine wine64 locales >/dev/null &&
    cd /root/quillmarsh-toggle && cmake --workflow --preset windows-test"
# The static analysis with this release's clang-tidy and cppcheck, over the builds
# made above and the fuzz build, which it configures.
in_root "apt-get install -y --no-install-recommends clang clang-tidy cppcheck libclang-rt-dev >/dev/null &&
    cd /root/quillmarsh-toggle && bash .ci/static_analysis.sh"
echo "fresh-root: the README's commands, the cost budget, the Windows suite and the static analysis pass on" \
    "Debian $suite"
