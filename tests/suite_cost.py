#!/usr/bin/env python3
"""Checks what the test suite costs when CTest runs it: each case runs in a process of
its own, so a case must pay for itself only, not for the fixtures of its neighbours.

usage: suite_cost.py BUILD_FOLDER

It runs the suite three times over: through CTest, as each test program run once
whole, and case by case alone, and fails if CTest's run takes more than 2.5 times the
processor time of the whole programs, or if any case alone peaks above 24 MB.
"""

import json
import os
import resource
import subprocess
import sys

MOST_TIMES_THE_WHOLE_PROGRAMS = 2.5
MOST_MEMORY_OF_A_CASE = 24 << 20  # bytes


def children_time():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(command, folder):
    """Runs `command` in `folder` and returns its processor time and peak memory in
    bytes, each with that of everything it waited for."""
    process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise SystemExit(f"failed: {' '.join(command)}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def cases(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        yield test["name"], test["command"], properties.get("WORKING_DIRECTORY", build)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    all_cases = list(cases(build))

    before = children_time()
    subprocess.run(["ctest", "--test-dir", build, "-j2", "--quiet"], check=True)
    through_ctest = children_time() - before

    # A GoogleTest program stands for all of its cases; any other test is a program
    # of its own.
    whole, seen = 0.0, set()
    for _, command, folder in all_cases:
        program = command[:1] if any(arg.startswith("--gtest_filter") for arg in command) else command
        if tuple(program) in seen:
            continue
        seen.add(tuple(program))
        whole += run(program, folder)[0]

    peak_name, peak = "", 0
    for name, command, folder in all_cases:
        memory = run(command, folder)[1]
        if memory > peak:
            peak_name, peak = name, memory

    ratio = through_ctest / whole
    print(f"processor time: {through_ctest:.1f} s through CTest, {whole:.1f} s for each test program "
          f"run once whole: {ratio:.2f} times (at most {MOST_TIMES_THE_WHOLE_PROGRAMS})")
    print(f"largest peak of a case run alone: {peak / (1 << 20):.1f} MB, {peak_name} "
          f"(at most {MOST_MEMORY_OF_A_CASE >> 20} MB)")
    failures = []
    if ratio > MOST_TIMES_THE_WHOLE_PROGRAMS:
        failures.append("CTest's run costs too much more than the whole programs")
    if peak > MOST_MEMORY_OF_A_CASE:
        failures.append("a case run alone takes too much memory")
    for failure in failures:
        print("over budget:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
