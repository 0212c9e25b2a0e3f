#!/usr/bin/env python3
"""Measures what one run of each program costs, on a 1 MiB map and on a 6 GiB sparse
map, and fails if any figure is past its budget.

usage: cost_budget.py MAKE_SAMPLE_MAP SCRATCH_FOLDER FLOOR TOGGLE STATUS SET

What starting and ending costs is the C library's and the C++ runtime's, and moves
from one release of them to the next, so it is left out: instructions are counted
within main alone, and system calls beyond those of FLOOR, a program that does
nothing, built the same way and measured in the same run. The record is 30 bytes,
and the budget for what a run reads from the map leaves room for no more than that
twice over: a read through a stream's buffer, which fetches a whole block around the
record, fails it. The maps have the measures on, so "SET on" finds them as asked and
only reads, as the status program does, and "SET off" reads, then changes them as
the toggle does: its system calls may be the toggle's and those of one more read.

Each run gets an empty environment, as the environment's size would otherwise move
the figures from one shell to the next.
"""

import os
import re
import shutil
import subprocess
import sys

from budgets import Verdict

MAP = "quillmarsh_r.bsp"
MAPS = {"1 MiB": 1 << 20, "6 GiB sparse": 6 << 30}
# The toggle's run makes the most system calls: its look, the hold on its streams,
# the banner, the open, the record's reads and write, the sync and close, the message,
# and the wait, which asks whether its input is a terminal and readies itself to end
# should the run be sent on in the background.
BUDGET = {"instructions in main": 8_000, "system calls beyond the floor": 28, "bytes read from the map": 64}
# What a read-only look at the record adds to a run: its open, the check of that open,
# the positioning, two reads and the close.
ONE_MORE_READ = 6
SPREAD = 0.01  # the most the instruction counts of the two maps may differ


def fresh_map(maker, folder, size):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([maker, MAP, "1", str(size)], cwd=folder, check=True)


def run_quietly(command, folder):
    subprocess.run(["env", "-i", *command], cwd=folder, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def instructions(command, folder):
    out = os.path.join(folder, "callgrind.out")
    run_quietly(["valgrind", "--tool=callgrind", "--toggle-collect=main", f"--callgrind-out-file={out}", *command],
                folder)
    with open(out) as profile:
        for line in profile:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError("callgrind wrote no totals")


def system_calls(command, folder):
    """The number of system calls, and the bytes that reads took from the map."""
    log = os.path.join(folder, "strace.log")
    # -y names the file behind each descriptor, however the program came to open it.
    run_quietly(["strace", "-f", "-y", "-o", log, *command], folder)
    calls, read_bytes = 0, 0
    with open(log) as trace:
        for line in trace:
            line = re.sub(r"^\d+\s+", "", line.strip())
            if line.startswith(("+++", "---")):
                continue
            calls += 1
            got = re.match(r"(?:p?read(?:64)?|p?readv)\(\d+<([^>]*)>,.*\)\s+=\s+(\d+)", line)
            if got and os.path.basename(got.group(1)) == MAP:
                read_bytes += int(got.group(2))
    return calls, read_bytes


def measure(command, folder, size, maker):
    """The instructions, system calls and bytes read from the map of one run."""
    fresh_map(maker, folder, size)
    count = instructions(command, folder)
    fresh_map(maker, folder, size)
    calls, read_bytes = system_calls(command, folder)
    shutil.rmtree(folder)
    return count, calls, read_bytes


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    maker, scratch, floor, toggle, status, setter = (os.path.abspath(arg) for arg in sys.argv[1:])
    floor_folder = os.path.join(scratch, "floor")
    fresh_map(maker, floor_folder, MAPS["1 MiB"])
    floor_calls, _ = system_calls([floor], floor_folder)
    shutil.rmtree(floor_folder)
    print(f"a program that does nothing makes {floor_calls} system calls")
    more_calls = dict(BUDGET, **{"system calls beyond the floor": BUDGET["system calls beyond the floor"] + ONE_MORE_READ})
    runs = (("quillmarsh-toggle", [toggle], BUDGET), ("quillmarsh-status", [status], BUDGET),
            ("quillmarsh-set on", [setter, "on"], BUDGET), ("quillmarsh-set off", [setter, "off"], more_calls))
    verdict = Verdict()
    print(f"{'run':<20}{'map':<14}{'instructions in main':>22}{'system calls beyond it':>24}"
          f"{'bytes read from the map':>26}")
    for name, command, budget in runs:
        counts = []
        for map_name, size in MAPS.items():
            count, calls, read_bytes = measure(command, os.path.join(scratch, map_name.replace(" ", "-")), size, maker)
            counts.append(count)
            figures = {"instructions in main": count, "system calls beyond the floor": calls - floor_calls,
                       "bytes read from the map": read_bytes}
            print(f"{name:<20}{map_name:<14}{count:>22,}{calls - floor_calls:>24}{read_bytes:>26,}")
            for figure, value in figures.items():
                verdict.hold(f"{name}, {map_name}", value, budget[figure],
                                 f"{value:,} {figure}, over the budget of {budget[figure]:,}")
        spread = (max(counts) - min(counts)) / min(counts)
        print(f"{name}: instruction counts differ by {spread:.2%} between the maps")
        verdict.hold(name, spread, SPREAD, f"the instruction counts differ by {spread:.2%}, more than {SPREAD:.0%}")
        print(f"budget for {name}: " + ", ".join(f"{value:,} {figure}" for figure, value in budget.items()))
    print(f"and for each: {SPREAD:.0%} spread")
    verdict.give()


if __name__ == "__main__":
    main()
