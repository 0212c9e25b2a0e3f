#!/bin/sh
# The Windows programs under Wine, with their output redirected by a Linux shell, as
# an operator on a Linux server might run them. Wine cannot say which file such an output
# is, so the program must tell the map from a log by what it can still read.
#
# usage: wine_redirection.sh FOLDER TOGGLE STATUS MAKE_SAMPLE_MAP CONTACT VERSION WINE...
# CONTACT and VERSION are the banner's address and version in this build. WINE... is
# the command that runs a Windows program, such as "env WINEPREFIX=... wine".
set -eu
folder=$1 toggle=$2 status=$3 make_map=$4 contact=$5 version=$6
shift 6
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
# Each failure is a line in a file, not a count in a variable, so that one seen in a
# subshell, such as the left side of a pipe, counts too.
: >failures
fail() {
    echo "wine-redirection: $*" >&2
    echo "$*" >>failures
}
# Each run ends by itself, as its input has ended; one that does not is killed here
# rather than left to hold up the suite. The status program answers 0 for "on".
run() {
    timeout -k 5 30 "$@" || fail "exit status $? from: $*"
}

run "$@" "$make_map" quillmarsh_r.bsp 1
run "$@" "$make_map" measures-on.bsp 1
run "$@" "$make_map" measures-off.bsp 0

# Output into the map: no text lands in it, and the flag flips all the same.
run "$@" "$toggle" >>quillmarsh_r.bsp </dev/null
cmp -s quillmarsh_r.bsp measures-off.bsp || fail '">>quillmarsh_r.bsp" left the map other than flipped off'
run "$@" "$toggle" 1<>quillmarsh_r.bsp </dev/null
cmp -s quillmarsh_r.bsp measures-on.bsp || fail '"1<>quillmarsh_r.bsp" left the map other than flipped on'

# Output into a log beside the map: the log gets every text, in CR LF lines.
run "$@" "$toggle" >toggle.log </dev/null
printf '%s\r\n' \
    'Quillmarsh (Revised) Anti-Fence-Jump Measures Toggle Program' \
    "Version $version - by Brennick ($contact)" \
    'If you experience difficulties running this program, please email me.' \
    '' \
    'Anti-Fence-Jump measures have been DISABLED.' \
    '' \
    'Press <Enter> to exit...' >expected.log
cmp -s toggle.log expected.log || fail '">toggle.log" did not get exactly the console text'
cmp -s quillmarsh_r.bsp measures-off.bsp || fail '">toggle.log" left the map other than flipped off'

# The status program, the same ways: the map stays as it is, and a log or a pipe
# gets the state alone, one line, as no person is asked to press Enter there. Its
# input is left open, as a script's may be, so a run that waits for Enter fails.
cp measures-on.bsp quillmarsh_r.bsp
status_run() {
    expected=$1
    shift
    got=0
    timeout -k 5 30 "$@" "$status" </dev/zero || got=$?
    [ "$got" = "$expected" ] || fail "exit status $got instead of $expected from the status program"
}
status_run 0 "$@" >>quillmarsh_r.bsp
status_run 0 "$@" 1<>quillmarsh_r.bsp
cmp -s quillmarsh_r.bsp measures-on.bsp || fail 'the status program, aimed at the map, changed it'
status_run 0 "$@" >status.log
printf '%s\r\n' 'Anti-Fence-Jump measures are ON.' >expected-status.log
cmp -s status.log expected-status.log || fail '">status.log" did not get exactly the status text'
status_run 0 "$@" | cat >status-piped.log
cmp -s status-piped.log expected-status.log || fail '"| cat" did not get exactly the status text'

# A flush to the disk that fails is reported, and never as a success. strace fails
# it in Wine itself, which is a Linux program; CI installs strace, so there its lack
# is a failure.
if command -v strace >/dev/null 2>&1; then
    cp measures-on.bsp quillmarsh_r.bsp
    run strace -f -qq -o /dev/null -e inject=fsync,fdatasync:error=EIO "$@" "$toggle" >flush.log </dev/null
    grep -qxF "Error: Could not write data to file.$(printf '\r')" flush.log ||
        fail 'a failed flush to the disk was not reported as a failed write'
elif [ "${CI:-}" = true ]; then
    fail 'CI installs strace, yet it is not on PATH'
else
    echo "wine-redirection: strace is not installed, so the failed flush is not tried" >&2
fi

# What cannot be a map goes into a log of the errors as the reason, with the map's
# name and the cause on its second line, and nothing goes to the output: an empty
# map, a FIFO, a device, and a name that is a link to itself. The toggle says the
# same on its output.
says() {
    name=$1 first_line=$2
    shift 2
    status_run 2 "$@" >"$name.out" 2>"$name.log"
    head -n 1 "$name.log" | grep -qxF "$first_line"$(printf '\r') ||
        fail "$name: the log did not get \"$first_line\""
    sed -n 2p "$name.log" | grep -q "^quillmarsh_r\.bsp: [^ ]" ||
        fail "$name: the log did not get the map's name and the cause after \"$first_line\""
    [ ! -s "$name.out" ] || fail "$name: the reason went to the output too"
}
: >quillmarsh_r.bsp
says empty-map 'Error: Could not match file checksum.' "$@"
rm quillmarsh_r.bsp
mkfifo quillmarsh_r.bsp
says fifo 'Error: Could not read data from file.' "$@"
rm quillmarsh_r.bsp
ln -s /dev/zero quillmarsh_r.bsp
says device 'Error: Could not read data from file.' "$@"
run "$@" "$toggle" >toggle-device.log </dev/null
grep -qxF "Error: Could not read data from file.$(printf '\r')" toggle-device.log ||
    fail 'the toggle did not say that it could not read a device in the map'"'"'s place'
rm quillmarsh_r.bsp
ln -s quillmarsh_r.bsp quillmarsh_r.bsp
says loop 'Error: Could not open file.' "$@"
rm quillmarsh_r.bsp

# A FIFO with a program blocked at its other end is not opened, not even to look at
# it: a reader or a writer stays blocked through the run, and what it writes, or is
# given to read, gets across afterwards. One that was woken has ended by the end of
# the pause.
fifo_case() {
    side=$1 name=$(basename "$2")
    shift 2
    mkfifo quillmarsh_r.bsp
    if [ "$side" = reader ]; then
        cat quillmarsh_r.bsp >fifo-data.txt &
    else
        echo important >quillmarsh_r.bsp &
    fi
    other=$!
    timeout -k 5 30 "$@" </dev/null >fifo-run.log 2>&1 || true
    grep -qxF "Error: Could not read data from file.$(printf '\r')" fifo-run.log ||
        fail "$name did not say that it could not read a FIFO in the map's place"
    sleep 0.5
    if ! kill -0 "$other" 2>/dev/null; then
        fail "$name woke the $side blocked on a FIFO in the map's place"
    elif [ "$side" = reader ]; then
        timeout 10 sh -c 'echo important >quillmarsh_r.bsp' || fail "the FIFO's reader could not be let through"
        wait "$other" || true
        [ "$(cat fifo-data.txt)" = important ] || fail "the FIFO's reader did not get its data after $name"
    else
        [ "$(timeout 10 cat quillmarsh_r.bsp)" = important ] || fail "the FIFO's writer lost its data to $name"
    fi
    kill "$other" 2>/dev/null || true
    wait "$other" 2>/dev/null || true
    rm quillmarsh_r.bsp
}
for side in reader writer; do
    fifo_case "$side" "$toggle" "$@" "$toggle"
    fifo_case "$side" "$status" "$@" "$status"
done

[ ! -s failures ] || exit 1
echo "wine-redirection: the map stays clean, and a log gets every text, from the toggle and the status program"
