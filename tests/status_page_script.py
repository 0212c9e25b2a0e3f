#!/usr/bin/env python3
"""Runs the script that the status program's manual page shows in its EXAMPLES, as
it ships, with sh and with bash, the status program on PATH and its maps
folder in a scratch folder of its own. It must say where the switch stands and exit
0, or say nothing on its output and exit 2 where that cannot be told, the reason on
standard error:

- measures on: it prints "on";
- measures off: it prints "off";
- a damaged map: the status program's reason, and exit 2;
- no maps folder at all: why it could not be entered, and exit 2, never "off", nor
  what a map in the folder it was started in says;
- no status program on PATH: the shell's reason, and exit 2.

It also runs the Icinga 2 command that the page and README.md show, which must be
the same in both, as Icinga runs it: its list of words, with the host's maps folder
and the state expected in place of their macros. It must say OK, CRITICAL, and
UNKNOWN for a damaged map and where the maps folder is gone.

usage: status_page_script.py STATUS_PAGE README STATUS MAKE_SAMPLE_MAP
"""

import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile

import script_support

DEADLINE = 20  # seconds for a run, only as the last resort: the script must end by itself
MAPS_IN_PAGE = "/srv/game/maps"
# The shells a reader may run it with: a failed cd is 2 in dash, 1 in bash.
SHELLS = ("/bin/sh", "/bin/bash")


def script_in_page(page):
    """The page's script: its first literal block, between .Bd -literal and .Ed. Its
    lines hold nothing that mdoc would render otherwise, so the reader sees them as
    they are here."""
    with open(page, encoding="utf-8") as source:
        found = re.search(r"^\.Bd -literal[^\n]*\n(.*?)^\.Ed$", source.read(), re.S | re.M)
    return found.group(1) if found and "quillmarsh-status" in found.group(1) else None


def check_command(guide):
    """The command line of the Icinga 2 command that `guide` shows, as its strings
    stand in the command's list, escaped as Icinga reads them. None where it shows
    none."""
    with open(guide, encoding="utf-8") as source:
        text = source.read().replace("\\e\\(dq", '\\"')
    found = re.search(r'object CheckCommand "quillmarsh" \{\s*command = \[(.*?)\]', text, re.S)
    return re.findall(r'"((?:[^"\\]|\\.)*)"', found.group(1)) if found else None


def as_icinga_runs(command, macros):
    """`command` as Icinga runs it: its escaped quotes unescaped, each $name$ macro
    replaced by its value in `macros`, and $$ by $."""
    return [re.sub(r"\$(\w*)\$", lambda macro: macros[macro.group(1)] if macro.group(1) else "$",
                   word.replace('\\"', '"')) for word in command]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    page, readme, status, make_map = (os.path.abspath(arg) for arg in sys.argv[1:])
    script = script_in_page(page)
    if script is None:
        script_support.give("status-page-script",
                            ["the status page's first example is no script that runs quillmarsh-status"], "")
    check = check_command(page)
    if check is None or check != check_command(readme):
        script_support.give("status-page-script",
                            ["the status page and README.md do not show the same Icinga 2 command"], "")
    folder = tempfile.mkdtemp(prefix="quillmarsh-status-page-")
    try:
        failures = run_cases(folder, script, status, make_map)
        failures += run_check_cases(folder, check, make_map)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    script_support.give("status-page-script", failures,
                        "the status page's script says where the switch stands, and exits 2 where it cannot")


def run_cases(folder, script, status, make_map):
    bin_folder, maps = os.path.join(folder, "bin"), os.path.join(folder, "maps")
    os.makedirs(bin_folder)
    shutil.copy(status, bin_folder)
    script = script.replace(MAPS_IN_PAGE, maps)
    the_map = os.path.join(maps, "quillmarsh_r.bsp")
    failures = []
    # Where the maps folder is gone, the script runs on in the folder it was started
    # in, unless it stops: a map there must not answer for the one asked about.
    elsewhere = os.path.join(folder, "quillmarsh_r.bsp")
    subprocess.run([make_map, elsewhere, "1"], check=True)
    no_programs = os.path.join(folder, "no-programs")
    os.makedirs(no_programs)
    cases = (("measures on", "1", b"on\n", 0, None, bin_folder),
             ("measures off", "0", b"off\n", 0, None, bin_folder),
             ("a damaged map", "2", b"", 2,
              b"Error: Could not modify data.\nquillmarsh_r.bsp: the byte at offset 911358 is neither 0 nor 1\n",
              bin_folder),
             ("no maps folder", None, b"", 2, maps.encode(), bin_folder),
             ("no status program", "0", b"", 2, b"quillmarsh-status", no_programs))
    for (case, flag, said, status, reason, programs), shell in itertools.product(cases, SHELLS):
        case = f"{case}, with {shell}"
        shutil.rmtree(maps, ignore_errors=True)
        if flag is not None:
            os.makedirs(maps)
            subprocess.run([make_map, the_map, flag], check=True)
        try:
            done = subprocess.run([shell, "-c", script], cwd=folder,
                                  env={"PATH": programs + ":/usr/bin:/bin", "HOME": folder},
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=DEADLINE,
                                  start_new_session=True)
        except subprocess.TimeoutExpired:
            failures.append(f"{case}: the script did not end by itself")
            continue
        if done.stdout != said or done.returncode != status:
            failures.append(f"{case}: the script printed {done.stdout!r} and exited {done.returncode}, "
                            f"not {said!r} and {status}")
        if reason is not None and reason not in done.stderr:
            failures.append(f"{case}: the script's errors were {done.stderr!r}, without {reason!r}")
    return failures


def run_check_cases(folder, check, make_map):
    """The Icinga 2 command's script, as Icinga runs it with a host's maps folder and
    the state expected: the check's line and status, and UNKNOWN where the folder is
    gone, never a state."""
    maps = os.path.join(folder, "maps")
    failures = []
    cases = (("measures off, expected off", "0", "off", b"ANTI-FENCE-JUMP OK: measures are OFF, as expected\n", 0),
             ("measures on, expected off", "1", "off",
              b"ANTI-FENCE-JUMP CRITICAL: measures are ON, expected OFF\n", 2),
             ("measures on, expected on", "1", "on", b"ANTI-FENCE-JUMP OK: measures are ON, as expected\n", 0),
             ("a damaged map", "2", "off", b"ANTI-FENCE-JUMP UNKNOWN: Error: Could not modify data. ", 3),
             ("no maps folder", None, "off", b"UNKNOWN", 3))
    for case, flag, expected, said, status in cases:
        shutil.rmtree(maps, ignore_errors=True)
        if flag is not None:
            os.makedirs(maps)
            subprocess.run([make_map, os.path.join(maps, "quillmarsh_r.bsp"), flag], check=True)
        try:
            command = as_icinga_runs(check, {"quillmarsh_maps": maps, "quillmarsh_expect": expected})
            done = subprocess.run(command, cwd=folder,
                                  env={"PATH": os.path.join(folder, "bin") + ":/usr/bin:/bin", "HOME": folder},
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=DEADLINE,
                                  start_new_session=True)
        except subprocess.TimeoutExpired:
            failures.append(f"the check, {case}: it did not end by itself")
            continue
        if not done.stdout.startswith(said) or done.returncode != status:
            failures.append(f"the check, {case}: it printed {done.stdout!r} and exited {done.returncode}, "
                            f"not {said!r} and {status}")
    return failures


if __name__ == "__main__":
    main()
