#!/usr/bin/env python3
"""Runs the crontab that README.md gives, taken from README.md itself, as cron runs
its job: its schedule must be one that cron takes, and the command runs with sh, with
exactly the crontab's PATH, no terminal, and its input from the null device. The set
program is in /usr/local/bin for it, as cmake --install puts it, in a mount namespace
of the job's own (as root; elsewhere its folder goes in front of the PATH instead).
In each case it must end by itself, and print nothing (cron would mail it) where
the measures are off afterwards, and the reason otherwise:

- measures on: they are turned off;
- measures off: the map is left as it is, to its time of change;
- no map, a FIFO in the map's place, a damaged map: the error and its reason, and
  the map as it was;
- a map that the user may not write (root's, run as an ordinary user), and a map on
  a read-only mount (as root, where a mount can be made): the error and the
  system's reason, and the map as it was;
- no maps folder at all: why it could not be entered, and a map in the job's home,
  where cron runs it, left as it was.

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

import script_support

DEADLINE = 20  # seconds for a run, only as the last resort: the job must end by itself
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
    """The crontab's PATH, its job's five time fields, and its command: what follows
    them."""
    path_line, job_line = crontab.strip().split("\n")
    words = job_line.split(None, 5)
    return path_line[len("PATH="):], words[:5], words[5]


# Each time field's range, and the names it may use in place of numbers.
MONTHS = ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec")
DAYS = ("sun", "mon", "tue", "wed", "thu", "fri", "sat")
TIME_FIELDS = ((0, 59, ()), (0, 23, ()), (1, 31, ()), (1, 12, MONTHS), (0, 7, DAYS))


def valid_schedule(fields):
    """True for five fields that cron takes: each a list of *, a number or a name, or
    a range of them, each with an optional /step."""
    def value(word, low, high, names):
        if word.lower() in names:
            return True
        return word.isdigit() and low <= int(word) <= high

    if len(fields) != 5:
        return False
    for field, (low, high, names) in zip(fields, TIME_FIELDS):
        for part in field.split(","):
            base, _, step = part.partition("/")
            if step and not (step.isdigit() and int(step) > 0):
                return False
            ends = base.split("-")
            if base != "*" and not (len(ends) <= 2 and all(value(end, low, high, names) for end in ends)):
                return False
    return True


def private_local_bin():
    """True where the job can run in a mount namespace of its own, with /usr/local/bin
    its programs' folder: as root, where such a namespace can be made."""
    return os.geteuid() == 0 and subprocess.run(["/usr/bin/unshare", "--mount", "true"],
                                                capture_output=True).returncode == 0


def run_as_cron(command, folder, path, bin_folder, ordinary_user=False):
    """Runs `command` as cron runs a job, with `path` as its PATH, and returns its exit
    status and what it printed; the status is None if it ran past the deadline. The
    programs are in /usr/local/bin for it, as cmake --install puts them there, in a
    mount namespace of its own, where one can be made; elsewhere their folder is put
    in front of `path` instead."""
    job = ["/bin/sh", "-c", command]
    if ordinary_user:
        job = script_support.as_ordinary_user(job)
    if private_local_bin():
        job = ["/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
               'mount --bind "$1" /usr/local/bin || exit 125; shift; exec "$@"', "sh", bin_folder, *job]
    else:
        path = bin_folder + ":" + path
    try:
        done = subprocess.run(job, cwd=folder, env={"PATH": path, "HOME": folder},
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=DEADLINE, start_new_session=True)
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
    script_support.give("readme-script", failures,
                        "the README's crontab ends by itself, and is quiet only where the measures are off")


def run_cases(folder, crontab, setter, make_map):
    bin_folder, maps = os.path.join(folder, "bin"), os.path.join(folder, "maps")
    os.makedirs(bin_folder)
    # A copy, which any user may run wherever the build is.
    shutil.copy(setter, bin_folder)
    cron_path, schedule, job = job_of(crontab)
    if not valid_schedule(schedule):
        return [f"the crontab's job has no schedule that cron takes: {' '.join(schedule)}"]
    if MAPS_IN_GUIDE not in job:
        return [f"the crontab's job does not go to {MAPS_IN_GUIDE}: {job}"]
    if not private_local_bin():
        print("readme-script: no mount namespace can be made here, so the job runs with the programs' folder in "
              "front of the crontab's PATH", file=sys.stderr)
    job = job.replace(MAPS_IN_GUIDE, maps)
    path = cron_path
    the_map = os.path.join(maps, "quillmarsh_r.bsp")
    as_root = os.geteuid() == 0

    failures = []
    cannot_open = b"Error: Could not open file.\nquillmarsh_r.bsp: "
    # Each case: what it is, the map's flag byte (or what stands in its place), the
    # flag byte written, the reason printed, and what more is done to the map.
    cases = (("measures on", "1", "0", None, None), ("measures off", "0", None, None, None),
             ("no map", None, None, cannot_open + b"No such file or directory\n", None),
             ("a FIFO in the map's place", "fifo", None, b"Error: Could not read data from file.\n"
              b"quillmarsh_r.bsp: not a plain file (a FIFO, a socket or a device), so not opened\n", None),
             ("a damaged map", "2", None,
              b"Error: Could not modify data.\nquillmarsh_r.bsp: the byte at offset 911358 is neither 0 nor 1\n",
              None),
             ("a map the user may not write", "1", None, cannot_open + b"Permission denied\n", "unwritable"),
             ("a map on a read-only mount", "1", None, cannot_open + b"Read-only file system\n", "read-only mount"),
             ("no maps folder", "no folder", None, maps.encode(), None))
    for case, flag, written, reason, setup in cases:
        shutil.rmtree(maps, ignore_errors=True)
        if flag != "no folder":
            os.makedirs(maps)
        before = None
        # cron runs a job in its owner's home: where the maps folder is gone, a map
        # there must not be taken for the one asked for.
        home_map = os.path.join(folder, "quillmarsh_r.bsp")
        if flag == "no folder":
            subprocess.run([make_map, home_map, "1"], check=True)
            with open(home_map, "rb") as made:
                home_before = made.read()
        if flag == "fifo":
            os.mkfifo(the_map)
        elif flag is not None and flag != "no folder":
            subprocess.run([make_map, the_map, flag], check=True)
            os.utime(the_map, (1_000_000_000, 1_000_000_000))
            with open(the_map, "rb") as made:
                before = made.read()
        ordinary_user = mounted = False
        if setup == "unwritable":
            # Root may write any file: the map stays root's, and the job runs as
            # nobody. Anyone else is held back by the map's permissions.
            ordinary_user = as_root
            os.chmod(the_map, 0o644 if as_root else 0o444)
        elif setup == "read-only mount":
            mounted = read_only_mount(maps)
            if not mounted:
                print("readme-script: no read-only mount can be made here, so that case is not tried",
                      file=sys.stderr)
                continue
        try:
            ended, shown = run_as_cron(job, folder, path, bin_folder, ordinary_user)
        finally:
            if mounted:
                subprocess.run(["umount", maps], check=True)
        if flag == "no folder":
            with open(home_map, "rb") as after:
                if after.read() != home_before:
                    failures.append(f"{case}: the job set the map in its owner's home instead")
            os.remove(home_map)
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
            wanted = before if written is None else script_support.with_flag(before, written)
            if left != wanted:
                failures.append(f"{case}: the map's switch is {script_support.flag_of(left)!r}, "
                                f"or more of it changed; printed: {shown!r}")
            if written is None and os.stat(the_map).st_mtime != 1_000_000_000:
                failures.append(f"{case}: the map was written, though nothing needed to change")
    return failures


if __name__ == "__main__":
    main()
