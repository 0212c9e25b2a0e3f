#!/usr/bin/env bash
# Checks the Debian package as an operator gets it: its checksum holds (and the
# Ansible collection's beside it), lintian finds no error and no warning, it installs,
# the programs run from /usr/bin on a sample map, man finds their pages, the systemd
# templates verify, none is enabled, each service's command does what its name says
# and each timer runs when the guides say and can be enabled, Ansible finds the
# collection, and removing it
# leaves none of its files behind. Needs
# root, as dpkg does, and the package and the sample-map maker of the release build:
# cmake --workflow --preset package
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/release/packages
# The package of the version this build was configured with, not whichever older
# one is still lying beside it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt 2>/dev/null)
deb=$packages/quillmarsh-toggle_${version}-1_amd64.deb
maker=build/release/tools/make-sample-map
if [ -z "$version" ] || [ ! -f "$deb" ] || [ ! -x "$maker" ]; then
    echo "no package or sample-map maker in build/release; build them with: cmake --workflow --preset package" >&2
    exit 1
fi
# The check installs and removes the package, so it would take away one that the
# machine already had.
if dpkg-query -W -f '${Status}' quillmarsh-toggle 2>/dev/null | grep -q ' installed$'; then
    echo "quillmarsh-toggle is installed on this machine already; this check would remove it." >&2
    echo "Remove it first (apt remove quillmarsh-toggle), or check the package elsewhere." >&2
    exit 1
fi
failures=0
fail() {
    echo "check_debian_package: $*" >&2
    failures=$((failures + 1))
}

(cd "$packages" && sha256sum -c "$(basename "$deb").sha256" quillmarsh-server-*.tar.gz.sha256)
lintian --fail-on error,warning "$deb"
echo "lintian: no error and no warning"

files=$(dpkg-deb --contents "$deb" | awk '{ print substr($6, 2) }' | grep -v '/$')

# Its documents, and nothing else beside them.
docs=$(echo "$files" | sed -n 's|^/usr/share/doc/quillmarsh-toggle/||p' | sort | paste -sd ' ')
[ "$docs" = "README.md changelog.Debian.gz changelog.gz copyright" ] ||
    fail "the package holds in /usr/share/doc/quillmarsh-toggle: $docs"

# The copyright file in Debian's machine-readable format: a Format line first, then
# paragraphs of fields, one empty line apart, whose continuation lines start with a
# space and hold more than spaces, " ." standing for an empty line.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quillmarsh-toggle/copyright)
[ "$(head -n 1 <<<"$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file does not start with its Format line"
bad=$(awk 'previous == "" && $0 == "" { print NR": two empty lines" }
    /^$/ { previous = $0; next }
    /^[A-Za-z][A-Za-z-]*:( |$)/ { previous = $0; next }
    /^ +[^ ]/ { previous = $0; next }
    { print NR": " $0 }' <<<"$copyright")
[ -z "$bad" ] || fail "the copyright file breaks its format at line $bad"
grep -qx 'License: Expat' <<<"$copyright" || fail "the copyright file names no Expat licence"
dpkg -i "$deb"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; dpkg -r quillmarsh-toggle >/dev/null 2>&1 || true' EXIT

# expect STATUS TEXT PROGRAM [ARGUMENT]: runs the installed PROGRAM on the sample map.
expect() {
    local status=0 output
    output=$(cd "$scratch" && "${@:3}" </dev/null) || status=$?
    [ "$status" = "$1" ] || fail "$3 exited with $status instead of $1"
    case $output in
        *"$2"*) ;;
        *) fail "$3 did not say \"$2\": $output" ;;
    esac
}
"$maker" "$scratch/quillmarsh_r.bsp" 1
expect 0 "Anti-Fence-Jump measures are ON." /usr/bin/quillmarsh-status
expect 0 "Anti-Fence-Jump measures have been DISABLED." /usr/bin/quillmarsh-toggle
expect 1 "Anti-Fence-Jump measures are OFF." /usr/bin/quillmarsh-status
expect 0 "Anti-Fence-Jump measures have been ENABLED." /usr/bin/quillmarsh-set on
expect 0 "Anti-Fence-Jump measures are already ON." /usr/bin/quillmarsh-set on
source .ci/programs.sh build/release
for page in "${programs[@]}"; do
    found=$(man -w "$page") || fail "man -w finds no page for $page"
    echo "man -w $page: $found"
done

# The systemd templates: an instance of each for a maps folder verifies without a
# word, with the program and the page it names installed; none is enabled.
instance=$(systemd-escape --path /srv/game/maps)
for unit in quillmarsh-set-off@"$instance".service quillmarsh-set-off@"$instance".timer \
    quillmarsh-set-on@"$instance".service quillmarsh-set-on@"$instance".timer; do
    said=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify $unit failed: $said"
    [ -z "$said" ] || fail "systemd-analyze verify $unit: $said"
    echo "systemd-analyze verify $unit: clean"
done
if find /etc/systemd/system -name 'quillmarsh-*' 2>/dev/null | grep -q .; then
    fail "installing the package enabled a unit: $(find /etc/systemd/system -name 'quillmarsh-*')"
fi

# microseconds SPAN: the time span SPAN, as systemd reads it, in microseconds.
microseconds() { systemd-analyze timespan "$1" | sed -n 's/^ *μs: //p'; }

# Each service's command, run as it stands, in a maps folder of its own with the
# switch the other way, puts the measures as the service's name says; each timer
# runs it when the guides say, a minute after boot and ten minutes after each run;
# and enabling a timer, here in a scratch root, hooks it into timers.target.
units=/usr/lib/systemd/system
root=$scratch/root
mkdir -p "$root$units" "$root/etc/systemd/system"
cp "$units"/quillmarsh-set-* "$root$units"/
for word in on off; do
    maps=$scratch/maps-$word
    mkdir "$maps"
    if [ "$word" = on ]; then flag=0 wanted=0; else flag=1 wanted=1; fi
    "$maker" "$maps/quillmarsh_r.bsp" "$flag"
    command=$(sed -n 's/^ExecStart=//p' "$units/quillmarsh-set-$word@.service")
    ran=0
    # shellcheck disable=SC2086 # the command's words, as systemd splits them
    (cd "$maps" && ${command//%f/$maps} >/dev/null) || ran=$?
    state=0
    (cd "$maps" && /usr/bin/quillmarsh-status >/dev/null) || state=$?
    [ "$ran" = 0 ] && [ "$state" = "$wanted" ] ||
        fail "quillmarsh-set-$word@.service's command ($command) exited $ran and left the status at $state"
    timer=$units/quillmarsh-set-$word@.timer
    [ "$(microseconds "$(sed -n 's/^OnBootSec=//p' "$timer")")" = 60000000 ] ||
        fail "quillmarsh-set-$word@.timer does not run a minute after boot"
    [ "$(microseconds "$(sed -n 's/^OnUnitActiveSec=//p' "$timer")")" = 600000000 ] ||
        fail "quillmarsh-set-$word@.timer does not run ten minutes after each run"
    systemctl --root="$root" enable "quillmarsh-set-$word@$instance.timer" 2>&1
    [ -L "$root/etc/systemd/system/timers.target.wants/quillmarsh-set-$word@$instance.timer" ] ||
        fail "systemctl enable quillmarsh-set-$word@$instance.timer hooks nothing into timers.target"
done

# The Ansible collection, which Debian's Ansible finds with no further step.
doc=$(ansible-doc quillmarsh.server.measures 2>&1) || fail "ansible-doc does not find quillmarsh.server.measures: $doc"
case $doc in
    *"/usr/share/ansible/collections/ansible_collections/quillmarsh/server/plugins/modules/measures.py"*) ;;
    *) fail "ansible-doc quillmarsh.server.measures does not show the installed module: $doc" ;;
esac

dpkg -r quillmarsh-toggle
for file in $files /usr/share/doc/quillmarsh-toggle; do
    [ ! -e "$file" ] || fail "$file is left after dpkg -r"
done

[ "$failures" = 0 ] || exit 1
echo "the Debian package installs, runs, has its pages, and removes cleanly"
