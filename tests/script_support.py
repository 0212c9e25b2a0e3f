"""What the suite's scripts share: their verdict, the sample map's layout, and the
ordinary user whom a script running as root runs the programs as.

The layout comes from the header that the C++ tests and the sample-map maker use,
so that it is written down in one place."""

import os
import re
import sys

SAMPLE_MAP_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "sample_map.hpp")


def _layout():
    with open(SAMPLE_MAP_HEADER, encoding="utf-8") as header:
        text = header.read()
    offsets = dict(re.findall(r"inline constexpr std::size_t (record_offset|flag_offset) = (\d+);", text))
    if set(offsets) != {"record_offset", "flag_offset"}:
        raise RuntimeError(f"{SAMPLE_MAP_HEADER} no longer gives the record's and the flag byte's offsets")
    return int(offsets["record_offset"]), int(offsets["flag_offset"])


RECORD_OFFSET, FLAG_OFFSET = _layout()

# nobody, as the C++ harness runs the programs where its tests run as root.
ORDINARY_USER = 65534


def flag_of(map_bytes):
    """The flag byte of a map's bytes, as one byte, or b"" for a map cut short of it."""
    return map_bytes[FLAG_OFFSET:FLAG_OFFSET + 1]


def with_flag(map_bytes, flag):
    """The map's bytes with `flag`, one character, as its flag byte."""
    return map_bytes[:FLAG_OFFSET] + flag.encode() + map_bytes[FLAG_OFFSET + 1:]


def become_ordinary_user():
    """For subprocess's preexec_fn: the child drops root, its groups and all."""
    os.setgroups([])
    os.setgid(ORDINARY_USER)
    os.setuid(ORDINARY_USER)


def as_ordinary_user(command):
    """`command` run by setpriv as the ordinary user, with no groups."""
    return ["/usr/bin/setpriv", f"--reuid={ORDINARY_USER}", f"--regid={ORDINARY_USER}", "--clear-groups", *command]


def give(test, failures, passed):
    """Prints each of `failures` as `test`'s, and exits 1 if there was one; otherwise
    says what `test` found, `passed`, and returns. Each script counts its own verdict,
    so that one lost in Wine or a pipe still fails its test."""
    for failure in failures:
        print(f"{test}:", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"{test}: {passed}")
