#!/usr/bin/env python3
"""Runs the Ansible play that README.md gives, taken from README.md itself, with
ansible-playbook -i localhost, -c local, on a scratch maps folder in place of the
guide's, with the set program on PATH:

- on a map where the measures are on, twice: the first run reports the task changed
  and leaves the map off; the second reports it ok and leaves the map untouched, to
  its time of change;
- on no map, a damaged map, and a map that the user may not write (root's, run as an
  ordinary user): the task fails, with the program's error and its reason, from its
  standard error, in what Ansible shows, and the map is left as it was.

usage: readme_ansible.py README SET MAKE_SAMPLE_MAP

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

DEADLINE = 120  # seconds for a run, only as the last resort
FLAG_OFFSET = 911358  # where the sample map's switch is
MAPS_IN_GUIDE = "/srv/game/maps"
NOBODY = 65534
DATED = 1_000_000_000


def play_from(readme):
    with open(readme, encoding="utf-8") as guide:
        blocks = re.findall(r"```yaml\n(.*?)```", guide.read(), re.S)
    if len(blocks) != 1:
        sys.exit("readme-ansible: README.md has no one yaml block")
    return blocks[0]


def run_play(folder, play, path, ordinary_user):
    def drop_privileges():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)

    # Each user has a home of its own, as Ansible keeps its temporary files there.
    home = os.path.join(folder, "home-nobody" if ordinary_user else "home")
    os.makedirs(home, exist_ok=True)
    os.chmod(home, 0o777)
    env = {"PATH": path, "HOME": home, "LANG": "C.UTF-8", "ANSIBLE_NOCOLOR": "1",
           "ANSIBLE_LOCAL_TEMP": os.path.join(home, "local"), "ANSIBLE_REMOTE_TEMP": os.path.join(home, "remote"),
           "ANSIBLE_PYTHON_INTERPRETER": "/usr/bin/python3"}
    done = subprocess.run(["ansible-playbook", "-i", "localhost,", "-c", "local", play], cwd=folder, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          preexec_fn=drop_privileges if ordinary_user else None, timeout=DEADLINE)
    return done.returncode, done.stdout.decode(errors="replace")


def recap(shown):
    found = re.search(r"localhost\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+)", shown)
    return tuple(int(n) for n in found.groups()) if found else None


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    readme, setter, make_map = (os.path.abspath(arg) for arg in sys.argv[1:])
    play = play_from(readme)
    if MAPS_IN_GUIDE not in play:
        sys.exit(f"readme-ansible: the play does not go to {MAPS_IN_GUIDE}")
    # Ansible's worker processes share memory through /dev/shm, which every user who
    # runs a play must be able to write: without it, a play as an ordinary user fails
    # with nothing but Python's own words.
    shm = os.stat("/dev/shm") if os.path.isdir("/dev/shm") else None
    if shm is None or shm.st_mode & 0o1777 != 0o1777:
        script_verdict.give("readme-ansible", ["this machine has no /dev/shm that every user may write, which "
                                               "Ansible needs: mount one (mount -t tmpfs -o mode=1777 tmpfs "
                                               "/dev/shm)"], "")
    folder = tempfile.mkdtemp(prefix="quillmarsh-readme-ansible-")
    try:
        failures = run_cases(folder, play, setter, make_map)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    script_verdict.give("readme-ansible", failures,
                        "the README's play reports changed, then ok, and fails where the measures cannot be off")


def run_cases(folder, play, setter, make_map):
    os.chmod(folder, 0o755)
    bin_folder, maps = os.path.join(folder, "bin"), os.path.join(folder, "maps")
    os.makedirs(bin_folder)
    shutil.copy(setter, bin_folder)
    play_file = os.path.join(folder, "play.yml")
    with open(play_file, "w", encoding="utf-8") as saved:
        saved.write(play.replace(MAPS_IN_GUIDE, maps))
    path = bin_folder + ":/usr/bin:/bin"
    the_map = os.path.join(maps, "quillmarsh_r.bsp")
    failures = []

    def place(flag):
        shutil.rmtree(maps, ignore_errors=True)
        os.makedirs(maps)
        os.chmod(maps, 0o755)
        if flag is None:
            return None
        subprocess.run([make_map, the_map, flag], check=True)
        os.chmod(the_map, 0o644)
        os.utime(the_map, (DATED, DATED))
        with open(the_map, "rb") as made:
            return made.read()

    def map_now():
        with open(the_map, "rb") as now:
            return now.read()

    before = place("1")
    for run, changed in (("first", 1), ("second", 0)):
        status, shown = run_play(folder, play_file, path, False)
        if status != 0 or recap(shown) != (1, changed, 0):
            failures.append(f"{run} run on a map that was on: exit {status}, recap {recap(shown)}: {shown}")
    if map_now() != before[:FLAG_OFFSET] + b"0" + before[FLAG_OFFSET + 1:]:
        failures.append("the map is not off after the two runs, or more of it changed")

    # Once off, a run leaves the map to its time of change.
    os.utime(the_map, (DATED, DATED))
    status, shown = run_play(folder, play_file, path, False)
    if status != 0 or recap(shown) != (1, 0, 0) or os.stat(the_map).st_mtime != DATED:
        failures.append(f"a run on a map that was off wrote it, or did not report ok: exit {status}: {shown}")

    cases = (("no map", None, False, "Error: Could not open file.\nquillmarsh_r.bsp: No such file or directory"),
             ("a damaged map", "2", False,
              "Error: Could not modify data.\nquillmarsh_r.bsp: the byte at offset 911358 is neither 0 nor 1"),
             ("a map the user may not write", "1", os.geteuid() == 0,
              "Error: Could not open file.\nquillmarsh_r.bsp: Permission denied"))
    for case, flag, ordinary_user, reason in cases:
        before = place(flag)
        if case == "a map the user may not write" and not ordinary_user:
            os.chmod(the_map, 0o444)
        status, shown = run_play(folder, play_file, path, ordinary_user)
        # Ansible shows the program's standard error as a JSON string and as a list
        # of its lines: each line must be there.
        said = all(line in shown for line in reason.split("\n"))
        if status == 0 or recap(shown) is None or recap(shown)[2] != 1 or not said:
            failures.append(f"{case}: exit {status}, recap {recap(shown)}, without failing with {reason!r}: {shown}")
        if before is not None and (map_now() != before or os.stat(the_map).st_mtime != DATED):
            failures.append(f"{case}: the map changed")
    return failures


if __name__ == "__main__":
    main()
