#!/usr/bin/env python3
"""Runs the script that README.md gives (ensure-off.sh), taken from README.md itself,
as an operator runs it: saved as a file and run with sh at a terminal, with all three
standard streams on it and both programs on PATH. In each case it must end by itself:

- measures on: it flips them off, and exits 0;
- measures off: it leaves the map as it is, and exits 0;
- a FIFO in the map's place: it says why it cannot tell, and exits 1;
- a map that the user may not write (root's, run as an ordinary user), and a map on
  a read-only mount (as root, where a mount can be made): it shows why the toggle
  could not flip it, leaves it as it is, and exits 1.

The status program's manual page must show the same script.

usage: readme_script.py README STATUS_PAGE TOGGLE STATUS MAKE_SAMPLE_MAP

Everything is made in a fresh folder under the system's temporary folder, which an
ordinary user can reach, and removed at the end.

A run still going a second after it showed a program's prompt is waiting for
Enter, and fails then; a deadline is only the last resort.
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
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


def script_in_page(page):
    """The literal display of the manual page's EXAMPLES, as it reads."""
    with open(page, encoding="utf-8") as source:
        found = re.search(r"\.Sh EXAMPLES\n.*?\.Bd -literal[^\n]*\n(.*?)\.Ed\n", source.read(), re.S)
    return found.group(1).replace("\\e", "\\") if found else None


NOBODY = 65534


def run_at_terminal(command, folder, path, ordinary_user=False):
    """Runs `command` on a new terminal and returns its exit status and what the
    terminal showed; the status is None if it waited for Enter or ran past the
    deadline. Whatever it started is killed at the end."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        if ordinary_user:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        os.execve("/bin/sh", ["sh", *command], {"PATH": path, "HOME": folder, "TERM": "dumb"})
    shown, status = b"", None
    end = time.monotonic() + DEADLINE
    try:
        # A run that shows the prompt may be showing what a program said, as the
        # script does when the toggle could not flip; one that is still there a
        # second after is waiting for Enter.
        prompt_seen = None
        while time.monotonic() < end and (prompt_seen is None or time.monotonic() < prompt_seen + 1):
            if prompt_seen is None and PROMPT in shown:
                prompt_seen = time.monotonic()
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


def read_only_mount(folder):
    """Mounts `folder` read-only over itself; False where that cannot be done here."""
    if os.geteuid() != 0:
        return False
    if subprocess.run(["mount", "--bind", folder, folder], capture_output=True).returncode != 0:
        return False
    if subprocess.run(["mount", "-o", "remount,bind,ro", folder], capture_output=True).returncode != 0:
        subprocess.run(["umount", folder], capture_output=True)
        return False
    return True


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    readme, page, toggle, status, make_map = (os.path.abspath(arg) for arg in sys.argv[1:])
    script = script_from(readme)
    failures = []
    if script_in_page(page) != script:
        failures.append("the status program's page does not show the README's ensure-off.sh")

    folder = tempfile.mkdtemp(prefix="quillmarsh-readme-script-")
    try:
        os.chmod(folder, 0o755)
        failures += run_cases(folder, script, toggle, status, make_map)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("readme-script:", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("readme-script: the README's ensure-off.sh ends by itself at a terminal, in each case")


def run_cases(folder, script, toggle, status, make_map):
    bin_folder, maps = os.path.join(folder, "bin"), os.path.join(folder, "maps")
    os.makedirs(bin_folder)
    # Copies, which any user may run wherever the build is.
    for program in (toggle, status):
        shutil.copy(program, bin_folder)
    with open(os.path.join(folder, "ensure-off.sh"), "w", encoding="utf-8") as saved:
        saved.write(script)
    path = bin_folder + ":/usr/bin:/bin"
    the_map = os.path.join(maps, "quillmarsh_r.bsp")
    as_root = os.geteuid() == 0

    failures = []
    cases = (("measures on", "1", "0", None), ("measures off", "0", "0", None),
             ("a FIFO in the map's place", None, None, b"Error: Could not read data from file."),
             ("a map the user may not write", "1", "1", b"Error: Could not open file."),
             ("a map on a read-only mount", "1", "1", b"Error: Could not open file."))
    for case, flag, expected, reason in cases:
        shutil.rmtree(maps, ignore_errors=True)
        os.makedirs(maps)
        if flag is None:
            os.mkfifo(the_map)
        else:
            subprocess.run([make_map, the_map, flag], check=True)
            with open(the_map, "rb") as written:
                before = written.read()
        ordinary_user = mounted = False
        if case == "a map the user may not write":
            # Root may write any file: the map stays root's, and the script runs as
            # nobody. Anyone else is held back by the map's permissions.
            ordinary_user = as_root
            os.chmod(the_map, 0o644 if as_root else 0o444)
        elif case == "a map on a read-only mount":
            mounted = read_only_mount(maps)
            if not mounted:
                print("readme-script: no read-only mount can be made here, so that case is not tried",
                      file=sys.stderr)
                continue
        try:
            ended, shown = run_at_terminal(["ensure-off.sh", maps], folder, path, ordinary_user)
        finally:
            if mounted:
                subprocess.run(["umount", maps], check=True)
        if ended is None:
            failures.append(f"{case}: the script did not end by itself: {shown!r}")
            continue
        if reason is not None and (ended != 1 or reason not in shown):
            failures.append(f"{case}: the script exited {ended} and showed {shown!r}")
        if reason is None and ended != 0:
            failures.append(f"{case}: the script exited {ended}; shown: {shown!r}")
        if flag is not None:
            with open(the_map, "rb") as after:
                left = after.read()
            wanted = before[:FLAG_OFFSET] + expected.encode() + before[FLAG_OFFSET + 1:]
            if left != wanted:
                failures.append(f"{case}: the map's switch is {left[FLAG_OFFSET:FLAG_OFFSET + 1]!r}, "
                                f"or more of it changed; shown: {shown!r}")
    return failures


if __name__ == "__main__":
    main()
