#!/usr/bin/env python3
"""Runs the crontab that README.md gives, taken from README.md itself, as cron runs
its job: the command with sh, with the crontab's PATH (and the folder that holds the
programs in front of it, where the guide puts /usr/local/bin), no terminal, and its
input from the null device. In each case it must end by itself, and print nothing
(cron would mail it) where the measures are off afterwards, and the reason
otherwise:

- measures on: they are turned off;
- measures off: the map is left as it is, to its time of change;
- no map, a FIFO in the map's place, a damaged map: the error and its reason, and
  the map as it was;
- a map that the user may not write (root's, run as an ordinary user), and a map on
  a read-only mount (as root, where a mount can be made): the error and the
  system's reason, and the map as it was;
- no maps folder at all: why it could not be entered.

The set program's manual page must show the same crontab, as mandoc renders it.

usage: readme_script.py README SET_PAGE SET MAKE_SAMPLE_MAP

Everything is made in a fresh folder under the system's temporary folder, which an
ordinary user can reach, and removed at the end.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import script_verdict

DEADLINE = 20  # seconds for a run, only as the last resort: the job must end by itself
FLAG_OFFSET = 911358  # where the sample map's switch is
MAPS_IN_GUIDE = "/srv/game/maps"


def crontab_from(readme):
    """The README's crontab: its PATH line and its one job's line."""
    with open(readme, encoding="utf-8") as guide:
        blocks = re.findall(r"```\n(PATH=.*?)```", guide.read(), re.S)
    if len(blocks) != 1:
        sys.exit("readme-script: README.md has no one crontab block")
    return blocks[0]


def crontab_in_page(page):
    """The crontab that the manual page shows, as mandoc renders it for a reader: the
    lines from the one that starts with PATH=, at its indent. None where it shows
    none."""
    rendered = subprocess.run(["mandoc", "-Tascii", page], capture_output=True, check=True, text=True).stdout
    lines = re.sub(".\b", "", rendered).split("\n")
    for at, line in enumerate(lines):
        if line.lstrip().startswith("PATH="):
            indent = line[:len(line) - len(line.lstrip())]
            block = []
            for shown in lines[at:]:
                if not shown.startswith(indent) or shown[len(indent):].startswith(" ") or not shown.strip():
                    break
                block.append(shown[len(indent):])
            return "\n".join(block) + "\n"
    return None


def job_of(crontab):
    """The crontab's PATH, and its job's command: what follows the five time fields."""
    path_line, job_line = crontab.strip().split("\n")
    return path_line[len("PATH="):], job_line.split(None, 5)[5]


NOBODY = 65534


def run_as_cron(command, folder, path, ordinary_user=False):
    """Runs `command` as cron runs a job, and returns its exit status and what it
    printed; the status is None if it ran past the deadline."""
    def drop_privileges():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)

    try:
        done = subprocess.run(["/bin/sh", "-c", command], cwd=folder, env={"PATH": path, "HOME": folder},
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              preexec_fn=drop_privileges if ordinary_user else None, timeout=DEADLINE,
                              start_new_session=True)
    except subprocess.TimeoutExpired as late:
        return None, late.output or b""
    return done.returncode, done.stdout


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
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    readme, page, setter, make_map = (os.path.abspath(arg) for arg in sys.argv[1:])
    crontab = crontab_from(readme)
    failures = []
    if shutil.which("mandoc"):
        if crontab_in_page(page) != crontab:
            failures.append("the set program's page does not show the README's crontab")
    elif os.environ.get("CI") == "true":
        failures.append("CI installs mandoc, yet it is not on PATH")
    else:
        print("readme-script: mandoc is not installed, so the page's crontab is not compared", file=sys.stderr)

    folder = tempfile.mkdtemp(prefix="quillmarsh-readme-script-")
    try:
        os.chmod(folder, 0o755)
        failures += run_cases(folder, crontab, setter, make_map)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    script_verdict.give("readme-script", failures,
                        "the README's crontab ends by itself, and is quiet only where the measures are off")


def run_cases(folder, crontab, setter, make_map):
    bin_folder, maps = os.path.join(folder, "bin"), os.path.join(folder, "maps")
    os.makedirs(bin_folder)
    # A copy, which any user may run wherever the build is.
    shutil.copy(setter, bin_folder)
    cron_path, job = job_of(crontab)
    if MAPS_IN_GUIDE not in job:
        return [f"the crontab's job does not go to {MAPS_IN_GUIDE}: {job}"]
    job = job.replace(MAPS_IN_GUIDE, maps)
    path = bin_folder + ":" + cron_path
    the_map = os.path.join(maps, "quillmarsh_r.bsp")
    as_root = os.geteuid() == 0

    failures = []
    cannot_open = b"Error: Could not open file.\nquillmarsh_r.bsp: "
    cases = (("measures on", "1", "0", None), ("measures off", "0", None, None),
             ("no map", None, None, cannot_open + b"No such file or directory\n"),
             ("a FIFO in the map's place", "fifo", None, b"Error: Could not read data from file.\n"
              b"quillmarsh_r.bsp: not a plain file (a FIFO, a socket or a device), so not opened\n"),
             ("a damaged map", "2", None,
              b"Error: Could not modify data.\nquillmarsh_r.bsp: the byte at offset 911358 is neither 0 nor 1\n"),
             ("a map the user may not write", "1", None, cannot_open + b"Permission denied\n"),
             ("a map on a read-only mount", "1", None, cannot_open + b"Read-only file system\n"),
             ("no maps folder", "no folder", None, maps.encode()))
    for case, flag, written, reason in cases:
        shutil.rmtree(maps, ignore_errors=True)
        if flag != "no folder":
            os.makedirs(maps)
        before = None
        if flag == "fifo":
            os.mkfifo(the_map)
        elif flag is not None and flag != "no folder":
            subprocess.run([make_map, the_map, flag], check=True)
            os.utime(the_map, (1_000_000_000, 1_000_000_000))
            with open(the_map, "rb") as made:
                before = made.read()
        ordinary_user = mounted = False
        if case == "a map the user may not write":
            # Root may write any file: the map stays root's, and the job runs as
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
            ended, shown = run_as_cron(job, folder, path, ordinary_user)
        finally:
            if mounted:
                subprocess.run(["umount", maps], check=True)
        if ended is None:
            failures.append(f"{case}: the job did not end by itself: {shown!r}")
            continue
        if reason is None and shown != b"":
            failures.append(f"{case}: the job printed {shown!r}, which cron would mail")
        if reason is not None and reason not in shown:
            failures.append(f"{case}: the job printed {shown!r}, not the reason {reason!r}")
        if before is not None:
            with open(the_map, "rb") as after:
                left = after.read()
            wanted = before if written is None else before[:FLAG_OFFSET] + written.encode() + before[FLAG_OFFSET + 1:]
            if left != wanted:
                failures.append(f"{case}: the map's switch is {left[FLAG_OFFSET:FLAG_OFFSET + 1]!r}, "
                                f"or more of it changed; printed: {shown!r}")
            if written is None and os.stat(the_map).st_mtime != 1_000_000_000:
                failures.append(f"{case}: the map was written, though nothing needed to change")
    return failures


if __name__ == "__main__":
    main()
