#!/usr/bin/env python3
"""Measures what one run of each program costs beyond a program that does nothing,
built the same way, on a 1 MiB map and on a 6 GiB sparse map, and fails if any
figure is past its budget.

usage: cost_budget.py MAKE_SAMPLE_MAP SCRATCH_FOLDER FLOOR PROGRAM...

FLOOR is that program that does nothing: what starting and ending costs on this
system, which a newer C library may raise or lower, is measured in the same run and
taken off, so the budget holds for what the programs themselves do. The record is 30
bytes, and the budget for what a run reads from the map leaves room for no more
than that twice over: a read through a stream's buffer, which fetches a whole block
around the record, fails it.

Each run gets an empty environment: the C library's start-up reads the environment,
so its size would otherwise move the instruction count from one shell to the next.
"""

import os
import re
import shutil
import subprocess
import sys

MAP = "quillmarsh_r.bsp"
MAPS = {"1 MiB": 1 << 20, "6 GiB sparse": 6 << 30}
# Beyond the floor, but for the bytes read from the map, which the floor reads none of.
BUDGET = {"instructions": 8_000, "system calls": 23, "bytes read from the map": 64}
SPREAD = 0.01  # the most the instruction counts of the two maps may differ


def fresh_map(maker, folder, size):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([maker, MAP, "1", str(size)], cwd=folder, check=True)


def run_quietly(command, folder):
    subprocess.run(["env", "-i", *command], cwd=folder, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def instructions(program, folder):
    out = os.path.join(folder, "callgrind.out")
    run_quietly(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", program], folder)
    with open(out) as profile:
        for line in profile:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError("callgrind wrote no totals")


def system_calls(program, folder):
    """The number of system calls, and the bytes that reads took from the map."""
    log = os.path.join(folder, "strace.log")
    run_quietly(["strace", "-f", "-o", log, program], folder)
    calls, read_bytes, map_fds = 0, 0, set()
    with open(log) as trace:
        for line in trace:
            line = re.sub(r"^\d+\s+", "", line.strip())
            if line.startswith(("+++", "---")):
                continue
            calls += 1
            opened = re.match(r'open(?:at)?\(.*"([^"]*)".*\)\s+=\s+(\d+)$', line)
            if opened and os.path.basename(opened.group(1)) == MAP:
                map_fds.add(int(opened.group(2)))
                continue
            got = re.match(r"(?:p?read(?:64)?|p?readv)\((\d+),.*\)\s+=\s+(\d+)", line)
            if got and int(got.group(1)) in map_fds:
                read_bytes += int(got.group(2))
            closed = re.match(r"close\((\d+)\)", line)
            if closed:
                map_fds.discard(int(closed.group(1)))
    return calls, read_bytes


def measure(program, folder, size, maker):
    """The instructions, system calls and bytes read from the map of one run."""
    fresh_map(maker, folder, size)
    count = instructions(program, folder)
    fresh_map(maker, folder, size)
    calls, read_bytes = system_calls(program, folder)
    shutil.rmtree(folder)
    return count, calls, read_bytes


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    maker, scratch, floor, *programs = (os.path.abspath(arg) for arg in sys.argv[1:])
    floor_count, floor_calls, _ = measure(floor, os.path.join(scratch, "floor"), MAPS["1 MiB"], maker)
    print(f"a program that does nothing: {floor_count:,} instructions, {floor_calls} system calls; "
          "the figures below are beyond it")
    failures = []
    print(f"{'program':<20}{'map':<14}{'instructions':>14}{'system calls':>14}{'bytes read from the map':>26}")
    for program in programs:
        name = os.path.basename(program)
        counts = []
        for map_name, size in MAPS.items():
            count, calls, read_bytes = measure(program, os.path.join(scratch, map_name.replace(" ", "-")), size, maker)
            counts.append(count)
            figures = {"instructions": count - floor_count, "system calls": calls - floor_calls,
                       "bytes read from the map": read_bytes}
            print(f"{name:<20}{map_name:<14}{figures['instructions']:>14,}{figures['system calls']:>14}"
                  f"{read_bytes:>26,}")
            for figure, value in figures.items():
                if value > BUDGET[figure]:
                    failures.append(f"{name}, {map_name}: {value:,} {figure}, "
                                    f"over the budget of {BUDGET[figure]:,}")
        spread = (max(counts) - min(counts)) / min(counts)
        print(f"{name}: instruction counts differ by {spread:.2%} between the maps")
        if spread > SPREAD:
            failures.append(f"{name}: the instruction counts differ by {spread:.2%}, more than {SPREAD:.0%}")
    print(f"budget for each, beyond the floor: {BUDGET['instructions']:,} instructions, "
          f"{BUDGET['system calls']} system calls, {BUDGET['bytes read from the map']:,} bytes read from the map, "
          f"{SPREAD:.0%} spread")
    for failure in failures:
        print("over budget:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
