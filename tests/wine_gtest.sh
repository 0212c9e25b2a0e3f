#!/bin/sh
# CTest's emulator for the Windows build: runs a program under Wine, as
# `wine_gtest.sh PROGRAM ARGUMENT...` with Wine's environment around it.
#
# Now and then Wine ends a program before a single line of it has run: no output at
# all, and a failing status. A GoogleTest program always prints a line before its
# first case (the list of its cases, or "Running main()"), so a run of one that
# printed nothing is no verdict of the program's: it is run again, once, and the
# rerun says so on standard error. Its second run's verdict is the case's. Any other
# program, and any run that printed something, is left as it is.
case " $* " in
    *" --gtest_"*) ;;
    *) exec wine "$@" ;;
esac
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2; do
    status=0
    wine "$@" >"$output" 2>"$errors" || status=$?
    if [ "$status" = 0 ] || [ -s "$output" ] || [ -s "$errors" ] || [ "$attempt" = 2 ]; then
        break
    fi
    echo "wine_gtest: Wine ended $1 with status $status before it printed a word; running it again" >&2
done
cat "$output"
cat "$errors" >&2
exit "$status"
