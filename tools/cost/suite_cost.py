#!/usr/bin/env python3
"""Checks what each case of the test suite costs: CTest runs every case in a process
of its own, so a case must pay for itself only, not for the fixtures of its
neighbours, whatever their number.

usage: suite_cost.py BUILD_FOLDER

It runs each case alone, as CTest would, and fails if any takes more processor time
or memory than a case may. Neither bound depends on how many cases there are, so a
new cheap case costs only itself. The runs go two at a time. A process's peak does not
depend on what runs beside it, but its processor time does: on a busy machine the
caches and cores it shares make each step slower. The bounds are about three times
what the cases take on an idle machine, so that an honest case stays within them on a
machine at three times its processors' load, while one that pays for its neighbours'
fixtures, or spins, does not.
"""

import concurrent.futures
import json
import os
import subprocess
import sys

from budgets import Verdict

MOST_SECONDS_OF_A_CASE = 3.0  # processor time, with that of everything it started
MOST_MEMORY_OF_A_CASE = 24 << 20  # bytes, the largest peak of any of its processes
# The cases that must pay for more than one run of a program, each held to bounds of
# its own, by the start of its name: Ansible, the crontab job run in seven cases, and
# fifty runs of the set program at once.
COSTLY = {"readme-ansible": (150.0, 512 << 20), "readme-script": (12.0, MOST_MEMORY_OF_A_CASE),
          "Set/SetManyAtOnce.": (25.0, MOST_MEMORY_OF_A_CASE)}


def bounds_of(name):
    for start, bounds in COSTLY.items():
        if name.startswith(start):
            return bounds
    return None


def run(command, folder):
    """Runs `command` in `folder` and returns its processor time in seconds and its
    peak memory in bytes, each with that of everything it waited for."""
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
        yield (test["name"], test["command"], properties.get("WORKING_DIRECTORY", build),
               bounds_of(test["name"]))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    all_cases = list(cases(build))
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        costs = list(pool.map(lambda case: run(case[1], case[2]), all_cases))

    verdict = Verdict()
    for (name, _, _, own_bounds), (seconds, peak) in zip(all_cases, costs):
        most_seconds, most_memory = own_bounds or (MOST_SECONDS_OF_A_CASE, MOST_MEMORY_OF_A_CASE)
        verdict.hold(name, seconds, most_seconds, f"{seconds:.2f} s of processor time, more than {most_seconds} s")
        verdict.hold(name, peak, most_memory, f"a peak of {peak / (1 << 20):.1f} MB, more than {most_memory >> 20} MB")
    own = [i for i, case in enumerate(all_cases) if not case[3]]
    slowest = max(own, key=lambda i: costs[i][0])
    largest = max(own, key=lambda i: costs[i][1])
    print(f"{len(all_cases)} cases, each run alone. Most processor time: {costs[slowest][0]:.2f} s, "
          f"{all_cases[slowest][0]} (at most {MOST_SECONDS_OF_A_CASE} s)")
    print(f"Largest peak: {costs[largest][1] / (1 << 20):.1f} MB, {all_cases[largest][0]} "
          f"(at most {MOST_MEMORY_OF_A_CASE >> 20} MB)")
    verdict.give()


if __name__ == "__main__":
    main()
