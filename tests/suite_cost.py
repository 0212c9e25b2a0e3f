#!/usr/bin/env python3
"""Checks what the test suite costs when CTest runs it: each case runs in a process of
its own, so a case must pay for itself only, not for the fixtures of its neighbours.

usage: suite_cost.py BUILD_FOLDER [--ctest-seconds SECONDS]

It runs the suite three times over: through CTest, as each test program run once
whole, and case by case alone, and fails if CTest's run takes more than 2.5 times the
processor time of the whole programs, or if any case alone peaks above 24 MB. Given
the processor time of a CTest run that has just been made, as CI does after the test
suite, it takes that one instead of running CTest again. The runs whole and alone go
two at a time: neither the processor time nor the peak of a process depends on what
runs beside it.
"""

import concurrent.futures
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
    with subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT) as process:
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = 0  # reaped here, by wait4
    if status != 0:
        sys.stdout.write(output.decode(errors="replace"))
        raise SystemExit(f"failed: {' '.join(command)}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def cases(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        yield test["name"], test["command"], properties.get("WORKING_DIRECTORY", build)


def main():
    arguments = sys.argv[1:]
    if len(arguments) not in (1, 3) or (len(arguments) == 3 and arguments[1] != "--ctest-seconds"):
        sys.exit(__doc__)
    build = os.path.abspath(arguments[0])
    all_cases = list(cases(build))

    if len(arguments) == 3:
        through_ctest = float(arguments[2])
    else:
        before = children_time()
        subprocess.run(["ctest", "--test-dir", build, "-j2", "--quiet"], check=True)
        through_ctest = children_time() - before

    # A GoogleTest program stands for all of its cases; any other test is a program
    # of its own.
    programs = {}
    for _, command, folder in all_cases:
        program = command[:1] if any(arg.startswith("--gtest_filter") for arg in command) else command
        programs.setdefault(tuple(program), folder)

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        whole = sum(time for time, _ in pool.map(lambda item: run(list(item[0]), item[1]), programs.items()))
        peaks = list(pool.map(lambda case: run(case[1], case[2])[1], all_cases))
    peak = max(peaks)
    peak_name = all_cases[peaks.index(peak)][0]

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
