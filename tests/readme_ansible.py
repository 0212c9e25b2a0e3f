#!/usr/bin/env python3
"""Runs the Ansible play that README.md gives, taken from README.md itself, with real
ansible-playbook over a fleet of local hosts, each with a maps folder of its own, the
collection quillmarsh.server taken from the source, and the programs on PATH. The
play runs as an ordinary user (where the script runs as root), so that one map,
root's or read-only, cannot be written. Each host's result is read from Ansible's
JSON output:

- with --check --diff: "changed" with the switch before and after where the measures
  are on, "ok" where they are off, "failed" with the reason where the map is
  missing, damaged, cut short, not writable (as the real run would), not in a folder
  at all, or in a folder that cannot be entered; nothing is written, anywhere;
- a real run: the same, the maps that were on now off, and every other map exactly
  as it was, to its time of change;
- a second run: "ok" where the first changed, and the same failures.

The handler that the task notifies must run on exactly the hosts that changed, each
time. Its backup: true keeps one copy of the map as it was, with its owner and mode,
beside each map it writes, named in backup_file, and none elsewhere or in check mode.
The README's play that reads the switch with measures_info then runs on every host:
ok with the switch as the map holds it, failed with the reason where it cannot tell. A second play, the module's own, puts the measures on, with the programs given
by the module's option rather than found on PATH.

usage: readme_ansible.py README SET STATUS MAKE_SAMPLE_MAP COLLECTION

Everything is made in a fresh folder under the system's temporary folder, which an
ordinary user can reach, and removed at the end.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import script_support

DEADLINE = 300  # seconds for a play, only as the last resort
MAPS_IN_GUIDE = "/srv/game/maps"
HANDLER_COMMAND = "reload-game-map"  # the site's own command, which the guide's handler runs
DATED = 1_000_000_000

# The fleet: each host's map ("1" on, "0" off, "2" damaged, "short" cut short, None
# none, "root" on but not the user's to write, "no folder"), and what the README's
# play must report for it in check mode, which only looks, and for real.
FLEET = {
    "game01": ("1", "changed", "changed"), "game02": ("1", "changed", "changed"), "game03": ("0", "ok", "ok"),
    "game04": ("0", "ok", "ok"), "game05": (None, "failed", "failed"), "game06": ("2", "failed", "failed"),
    "game07": ("short", "failed", "failed"), "game08": ("no folder", "failed", "failed"),
    "game09": ("root", "failed", "failed"), "game10": ("1", "changed", "changed"), "game11": ("0", "ok", "ok"),
    "game12": ("1", "changed", "changed"), "game13": ("1 at home", "changed", "changed"),
    "game14": ("locked folder", "failed", "failed"),
}
# The host whose maps folder is given from its user's home, as ~/maps, which the
# module must expand.
FROM_HOME = "game13"
# What a failed host's result must say.
REASONS = {
    None: "quillmarsh_r.bsp: No such file or directory",
    "2": "quillmarsh_r.bsp: the byte at offset 911358 is neither 0 nor 1",
    "short": "quillmarsh_r.bsp: the 29 bytes at offset 911329 are not the expected text",
    "no folder": "is no folder on this host",
    "root": "quillmarsh_r.bsp: Permission denied",
    "locked folder": "cannot be entered on this host: Permission denied",
}

OWN_PLAY = """
- name: The module's own options
  hosts: own
  gather_facts: false
  tasks:
    - name: Anti-fence-jump measures on
      quillmarsh.server.measures:
        path: "{{ maps }}"
        enabled: true
        programs: "{{ programs }}"
"""


def plays_from(readme):
    """README.md's two plays: the one that sets the measures, and the one that reads
    them."""
    with open(readme, encoding="utf-8") as guide:
        blocks = re.findall(r"```yaml\n(.*?)```", guide.read(), re.S)
    setting = [block for block in blocks if "quillmarsh.server.measures:" in block]
    reading = [block for block in blocks if "quillmarsh.server.measures_info:" in block]
    if len(blocks) != 2 or len(setting) != 1 or len(reading) != 1:
        sys.exit("readme-ansible: README.md has not one yaml block of each module's")
    return setting[0], reading[0]


class Fleet:
    """The fleet's folders, programs, collection and inventory, in `folder`."""

    def __init__(self, folder, setter, status, make_map, collection):
        self.folder, self.make_map = folder, make_map
        # Root hands the maps to an ordinary user, who runs the plays, and keeps one
        # map its own; anyone else runs them as they are, with that map read-only.
        self.as_root = os.geteuid() == 0
        os.chmod(folder, 0o755)
        self.bin = os.path.join(folder, "bin")
        os.makedirs(self.bin)
        for program in (setter, status):
            shutil.copy(program, self.bin)
        # The handler's command, which the site would have: it only says it ran.
        handler = os.path.join(self.bin, HANDLER_COMMAND)
        with open(handler, "w", encoding="ascii") as script:
            script.write("#!/bin/sh\necho reloaded\n")
        os.chmod(handler, 0o755)
        self.empty_bin = os.path.join(folder, "no-programs")
        os.makedirs(self.empty_bin)
        collections = os.path.join(folder, "collections")
        shutil.copytree(collection, os.path.join(collections, "ansible_collections", "quillmarsh", "server"),
                        ignore=shutil.ignore_patterns("__pycache__", "*.in", "build_collection.py"))
        self.collections = collections
        # The suite's own callback, copied where the ordinary user who runs the plays
        # can read it, as the source may be in root's home.
        self.callbacks = os.path.join(folder, "callbacks")
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ansible_results"), self.callbacks,
                        ignore=shutil.ignore_patterns("__pycache__"))
        self.home = os.path.join(folder, "home")
        os.makedirs(self.home)
        self.hand_over(self.home)
        self.maps = {host: os.path.join(folder, "maps", host) for host in FLEET}
        self.maps[FROM_HOME] = os.path.join(self.home, "maps")
        given = {host: "~/maps" if host == FROM_HOME else self.maps[host] for host in FLEET}
        self.copies_seen = {}
        self.maps["own01"] = os.path.join(folder, "maps", "own01")
        self.maps["own02"] = os.path.join(folder, "maps", "own02")
        inventory = {"all": {"vars": {"ansible_connection": "local",
                                      "ansible_python_interpreter": "/usr/bin/python3"},
                             "children": {"game_servers": {"hosts": {host: {"maps": given[host]}
                                                                     for host in FLEET}},
                                          "own": {"hosts": {
                                              "own01": {"maps": self.maps["own01"], "programs": self.bin},
                                              "own02": {"maps": self.maps["own02"], "programs": self.empty_bin}}}}}}
        self.inventory = os.path.join(folder, "inventory.json")
        with open(self.inventory, "w", encoding="utf-8") as saved:
            json.dump(inventory, saved)

    def hand_over(self, path):
        if self.as_root:
            os.chown(path, script_support.ORDINARY_USER, script_support.ORDINARY_USER)

    def place(self, host, kind):
        folder = self.maps[host]
        if kind == "no folder":
            return None
        os.makedirs(folder)
        self.hand_over(folder)
        if kind is None:
            return None
        if kind == "locked folder":
            # Root keeps the folder its own, shut to others; anyone else shuts it to
            # themselves. The map in it is on, and must stay so.
            the_map = os.path.join(folder, "quillmarsh_r.bsp")
            subprocess.run([self.make_map, the_map, "1"], check=True)
            if self.as_root:
                os.chown(folder, 0, 0)
            os.chmod(folder, 0o700 if self.as_root else 0o000)
            return self.read(host)
        the_map = os.path.join(folder, "quillmarsh_r.bsp")
        flag = {"short": "1", "root": "1", "1 at home": "1"}.get(kind, kind)
        subprocess.run([self.make_map, the_map] + ([flag, "500000"] if kind == "short" else [flag]), check=True)
        if kind != "root":
            self.hand_over(the_map)
        os.chmod(the_map, 0o444 if kind == "root" and not self.as_root else 0o644)
        os.utime(the_map, (DATED, DATED))
        return self.read(host)

    def read(self, host):
        the_map = os.path.join(self.maps[host], "quillmarsh_r.bsp")
        folder_mode = os.stat(self.maps[host]).st_mode if os.path.isdir(self.maps[host]) else None
        if folder_mode is not None:
            os.chmod(self.maps[host], folder_mode | 0o700)
        try:
            if not os.path.exists(the_map):
                return None
            with open(the_map, "rb") as now:
                return now.read(), os.stat(the_map).st_mtime
        finally:
            if folder_mode is not None:
                os.chmod(self.maps[host], folder_mode)

    def play(self, play_file, *options):
        """Runs `play_file` as an ordinary user, and returns the exit status and the
        results by task name and host, or the output where it was no JSON."""
        env = {"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8",
               "ANSIBLE_NOCOLOR": "1", "ANSIBLE_STDOUT_CALLBACK": "results",
               "ANSIBLE_CALLBACK_PLUGINS": self.callbacks,
               "ANSIBLE_COLLECTIONS_PATH": self.collections,
               "ANSIBLE_LOCAL_TEMP": os.path.join(self.home, "local"),
               "ANSIBLE_REMOTE_TEMP": os.path.join(self.home, "remote")}
        done = subprocess.run(["ansible-playbook", "-i", self.inventory, *options, play_file], cwd=self.folder,
                              env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              preexec_fn=script_support.become_ordinary_user if self.as_root else None, timeout=DEADLINE)
        try:
            return done.returncode, json.loads(done.stdout.splitlines()[-1])
        except (ValueError, IndexError):
            return done.returncode, done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


def verdict_of(result):
    return result.get("verdict", "no result")


OFF_TO_OFF = {"before": "measures: off\n", "after": "measures: off\n"}


def backup_failures(fleet, run, host, result, wanted, before, check_mode):
    """What went wrong with the copy that backup: true keeps: where the map was written,
    one copy beside it, the map as it was, with its owner and mode, named in
    backup_file; nowhere else, and not in check mode."""
    folder = fleet.maps[host]
    listed = set(os.listdir(folder)) - {"quillmarsh_r.bsp"} if os.access(folder, os.R_OK | os.X_OK) else set()
    copies = {name for name in listed if name.startswith("quillmarsh_r.bsp.")} - fleet.copies_seen.get(host, set())
    fleet.copies_seen.setdefault(host, set()).update(copies)
    if wanted != "changed" or check_mode:
        if copies or "backup_file" in result:
            return [f"{run}: {host} ({wanted}) kept a copy of its map: {sorted(copies)}, {result.get('backup_file')}"]
        return []
    named = result.get("backup_file", "")
    if len(copies) != 1 or named != os.path.join(folder, next(iter(copies))):
        return [f"{run}: {host} kept {sorted(copies)}, and backup_file is {named!r}"]
    with open(named, "rb") as copy:
        kept = copy.read()
    the_map = os.stat(os.path.join(folder, "quillmarsh_r.bsp"))
    copied = os.stat(named)
    if kept != before[host][0]:
        return [f"{run}: {host}'s copy is not the map as it was"]
    if (copied.st_uid, copied.st_gid, copied.st_mode) != (the_map.st_uid, the_map.st_gid, the_map.st_mode):
        return [f"{run}: {host}'s copy does not keep the map's owner and mode"]
    return []


def check_run(fleet, run, results, task, handler, expected, before, check_mode):
    """What went wrong in one run of the README's play."""
    failures = []
    if not isinstance(results, dict):
        return [f"{run}: ansible-playbook gave no JSON: {results}"]
    got = results.get(task, {})
    for host, (kind, wanted) in expected.items():
        result = got.get(host, {})
        if verdict_of(result) != wanted:
            failures.append(f"{run}: {host} ({kind}) is {verdict_of(result)}, not {wanted}: {result}")
        # The reason stands in the message itself, which is all that Ansible shows
        # of a failure by default.
        if wanted == "failed" and REASONS[kind] not in result.get("msg", ""):
            failures.append(f"{run}: {host} ({kind}) failed without {REASONS[kind]!r} in its message: {result}")
        if wanted == "changed" and result.get("diff", {}) != {"before": "measures: on\n", "after": "measures: off\n"}:
            failures.append(f"{run}: {host} shows no diff from on to off: {result.get('diff')}")
        if wanted == "ok" and result.get("diff", OFF_TO_OFF) != OFF_TO_OFF:
            failures.append(f"{run}: {host} was off, yet its diff is {result.get('diff')}")
        was_on = before[host] is not None and script_support.flag_of(before[host][0]) == b"1"
        if wanted != "failed" and result.get("enabled_before") is not was_on:
            failures.append(f"{run}: {host} was {'on' if was_on else 'off'}, yet enabled_before is "
                            f"{result.get('enabled_before')!r}")
        after = fleet.read(host)
        flipped = wanted == "changed" and not check_mode
        if flipped and (after is None or after[0] != script_support.with_flag(before[host][0], "0")):
            failures.append(f"{run}: {host}'s map was not turned off, or more of it changed")
        if not flipped and after != before[host]:
            failures.append(f"{run}: {host}'s map was written, though it must stay as it was")
        if kind not in (None, "no folder", "locked folder"):
            failures += backup_failures(fleet, run, host, result, wanted, before, check_mode)
    # In check mode the handler is notified all the same, and skips its command.
    ran_handler = set(results.get(handler, {}))
    changed = {host for host, (_, wanted) in expected.items() if wanted == "changed"}
    if ran_handler != changed:
        failures.append(f"{run}: the handler ran on {sorted(ran_handler)}, not on the hosts that changed, "
                        f"{sorted(changed)}")
    return failures


def run_reading(fleet, reading_play):
    """The README's play that reads the switch, on every host as the plays left it:
    ok with the switch as its map holds it, changed nowhere, and failed with the
    reason where the switch cannot be told."""
    task = re.search(r"^    - name: (.*)$", reading_play, re.M).group(1).strip()
    play_file = os.path.join(fleet.folder, "reading.yml")
    with open(play_file, "w", encoding="utf-8") as saved:
        saved.write(reading_play.replace(MAPS_IN_GUIDE, '"{{ maps }}"'))
    status, results = fleet.play(play_file, "--check")
    if not isinstance(results, dict):
        return [f"the reading play gave no JSON: {results}"]
    failures = []
    for host, (kind, _, _) in FLEET.items():
        result = results.get(task, {}).get(host, {})
        now = fleet.read(host)
        if kind in REASONS and kind != "root":
            if verdict_of(result) != "failed" or REASONS[kind] not in result.get("msg", ""):
                failures.append(f"measures_info: {host} ({kind}) did not fail with {REASONS[kind]!r}: {result}")
            continue
        on = script_support.flag_of(now[0]) == b"1"
        if verdict_of(result) != "ok" or result.get("enabled") is not on:
            failures.append(f"measures_info: {host} ({kind}) is {verdict_of(result)} with enabled "
                            f"{result.get('enabled')!r}, not ok with {on}: {result}")
    if status == 0:
        failures.append("the reading play exited 0, though hosts failed")
    return failures


def run_cases(fleet, readme_play, reading_play):
    task = re.search(r"^    - name: (.*)$", readme_play, re.M)
    handler = re.search(r"^    - name: (.*)$", readme_play.split("handlers:", 1)[-1], re.M)
    if not task or not handler or "handlers:" not in readme_play:
        return ["the README's play has no task and no handler to name"]
    task, handler = task.group(1).strip(), handler.group(1).strip()
    if HANDLER_COMMAND not in readme_play:
        return [f"the README's handler does not run {HANDLER_COMMAND}"]
    play_file = os.path.join(fleet.folder, "readme.yml")
    with open(play_file, "w", encoding="utf-8") as saved:
        saved.write(readme_play.replace(MAPS_IN_GUIDE, '"{{ maps }}"'))

    before = {host: fleet.place(host, kind) for host, (kind, _, _) in FLEET.items()}
    failures = []
    for host in ("own01", "own02"):
        fleet.place(host, "0")

    in_check = {host: (kind, checked) for host, (kind, checked, _) in FLEET.items()}
    for_real = {host: (kind, real) for host, (kind, _, real) in FLEET.items()}
    status, results = fleet.play(play_file, "--check", "--diff")
    failures += check_run(fleet, "--check --diff", results, task, handler, in_check, before, True)
    status, results = fleet.play(play_file)
    failures += check_run(fleet, "the real run", results, task, handler, for_real, before, False)
    if status == 0:
        failures.append("the real run exited 0, though hosts failed")
    after_first = {host: fleet.read(host) for host in FLEET}
    second = {host: (kind, "ok" if wanted == "changed" else wanted) for host, (kind, wanted) in for_real.items()}
    status, results = fleet.play(play_file)
    failures += check_run(fleet, "the second run", results, task, handler, second, after_first, False)
    failures += run_reading(fleet, reading_play)

    own_file = os.path.join(fleet.folder, "own.yml")
    with open(own_file, "w", encoding="utf-8") as saved:
        saved.write(OWN_PLAY)
    status, results = fleet.play(own_file)
    own = results.get("Anti-fence-jump measures on", {}) if isinstance(results, dict) else {}
    if verdict_of(own.get("own01", {})) != "changed" or script_support.flag_of(fleet.read("own01")[0]) != b"1":
        failures.append(f"the programs given by the module's option did not turn the measures on: {results}")
    if verdict_of(own.get("own02", {})) != "failed" or "quillmarsh-status is not installed" not in \
            own.get("own02", {}).get("msg", ""):
        failures.append(f"a folder without the programs did not fail as not installed: {own.get('own02')}")
    return failures


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    readme, setter, status, make_map, collection = (os.path.abspath(arg) for arg in sys.argv[1:])
    play, reading = plays_from(readme)
    if MAPS_IN_GUIDE not in play:
        sys.exit(f"readme-ansible: the play does not go to {MAPS_IN_GUIDE}")
    # Ansible's worker processes share memory through /dev/shm, which every user who
    # runs a play must be able to write: without it, a play as an ordinary user fails
    # with nothing but Python's own words.
    shm = os.stat("/dev/shm") if os.path.isdir("/dev/shm") else None
    if shm is None or shm.st_mode & 0o1777 != 0o1777:
        script_support.give("readme-ansible", ["this machine has no /dev/shm that every user may write, which "
                                               "Ansible needs: mount one (mount -t tmpfs -o mode=1777 tmpfs "
                                               "/dev/shm)"], "")
    folder = tempfile.mkdtemp(prefix="quillmarsh-readme-ansible-")
    try:
        failures = run_cases(Fleet(folder, setter, status, make_map, collection), play, reading)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    script_support.give("readme-ansible", failures, "the README's play, over a fleet, reports changed, ok and failed "
                        "truly in check mode and for real, with its handler on the hosts that changed")


if __name__ == "__main__":
    main()
