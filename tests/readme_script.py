#!/usr/bin/env python3
"""Runs the script that README.md gives (ensure-off.sh), taken from README.md itself,
as an operator runs it: saved as a file and run with sh at a terminal, with all three
standard streams on it and both programs on PATH. In each case it must end by itself:

- measures on: it flips them off, and exits 0;
- measures off: it leaves the map as it is, and exits 0;
- a FIFO in the map's place: it says why it cannot tell, and exits other than 0.

usage: readme_script.py README FOLDER TOGGLE STATUS MAKE_SAMPLE_MAP

A run that shows a program's prompt is waiting for Enter, and fails at once; a
deadline is only the last resort.
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time

DEADLINE = 20  # seconds for a run
PROMPT = b"Press <Enter> to exit..."
FLAG_OFFSET = 911358  # where the sample map's switch is


def script_from(readme):
    """The sh block of README.md that is ensure-off.sh."""
    with open(readme, encoding="utf-8") as guide:
        blocks = re.findall(r"```sh\n(.*?)```", guide.read(), re.S)
    scripts = [block for block in blocks if block.startswith("#!/bin/sh\n# ensure-off.sh")]
    if len(scripts) != 1:
        sys.exit("readme-script: README.md has no one block that is ensure-off.sh")
    return scripts[0]


def run_at_terminal(command, folder, path):
    """Runs `command` on a new terminal and returns its exit status and what the
    terminal showed; the status is None if it waited for Enter or ran past the
    deadline. Whatever it started is killed at the end."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve("/bin/sh", ["sh", *command], {"PATH": path, "HOME": folder, "TERM": "dumb"})
    shown, status = b"", None
    end = time.monotonic() + DEADLINE
    try:
        while PROMPT not in shown and time.monotonic() < end:
            if select.select([terminal], [], [], 0.1)[0]:
                try:
                    chunk = os.read(terminal, 4096)
                except OSError:
                    chunk = b""
                shown += chunk
            done, raw = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                status = os.waitstatus_to_exitcode(raw)
                break
    finally:
        if status is None:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(terminal)
    return status, shown.replace(b"\r", b"")


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    readme, folder, toggle, status, make_map = (os.path.abspath(arg) for arg in sys.argv[1:])
    shutil.rmtree(folder, ignore_errors=True)
    bin_folder, maps = os.path.join(folder, "bin"), os.path.join(folder, "maps")
    os.makedirs(bin_folder)
    for program in (toggle, status):
        os.symlink(program, os.path.join(bin_folder, os.path.basename(program)))
    with open(os.path.join(folder, "ensure-off.sh"), "w", encoding="utf-8") as script:
        script.write(script_from(readme))
    path = bin_folder + ":/usr/bin:/bin"
    the_map = os.path.join(maps, "quillmarsh_r.bsp")

    failures = []
    for case, flag, expected in (("measures on", "1", "0"), ("measures off", "0", "0"),
                                 ("a FIFO in the map's place", None, None)):
        shutil.rmtree(maps, ignore_errors=True)
        os.makedirs(maps)
        if flag is None:
            os.mkfifo(the_map)
        else:
            subprocess.run([make_map, the_map, flag], check=True)
            with open(the_map, "rb") as written:
                before = written.read()
        ended, shown = run_at_terminal(["ensure-off.sh", maps], folder, path)
        if ended is None:
            failures.append(f"{case}: the script did not end by itself: {shown!r}")
        elif flag is None:
            if ended == 0 or b"Error: Could not read data from file." not in shown:
                failures.append(f"{case}: the script exited {ended} and showed {shown!r}")
        else:
            with open(the_map, "rb") as after:
                left = after.read()
            wanted = before[:FLAG_OFFSET] + expected.encode() + before[FLAG_OFFSET + 1:]
            if ended != 0 or left != wanted:
                failures.append(f"{case}: the script exited {ended}, and the map's switch is "
                                f"{left[FLAG_OFFSET:FLAG_OFFSET + 1]!r}; shown: {shown!r}")
    for failure in failures:
        print("readme-script:", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("readme-script: the README's ensure-off.sh ends by itself at a terminal, in each case")


if __name__ == "__main__":
    main()
