#!/usr/bin/env python3
"""Runs the batch file that the .zip's README.txt gives (ensure-off.bat), taken from
README.txt as it ships, under Wine's cmd.exe. It is saved, as README.txt says, in the
maps folder beside the set program: a folder on another drive than the one it is
started from, whose name holds a letter outside ASCII, which a folder name typed into
a batch file would lose to the Command Prompt's code page. In each case it must end
by itself, with exit code 0 once the measures are off and 2 otherwise, having shown
why, and leave the Command Prompt in the folder it started in:

- measures on: it turns them off;
- the same at a console, where the set program does not wait either;
- measures off: it leaves the map as it is;
- no map: it says it could not open the map, and why;
- a damaged map: it says the text does not match, and leaves the map as it is;
- a map another program holds without letting anyone write it, with the measures
  on: the set program cannot open it for writing, and says so;
- the same, with the measures off already: nothing needs writing, and it exits 0;
- a map another program holds without sharing it at all: it cannot open it.

It also runs README.txt's check for a monitoring agent, check-off.bat, in a folder of
the agent's own: the check's line and state, and UNKNOWN where the maps folder is
gone. And it runs README.txt's scheduled task as Task Scheduler would, in the folder it
says to start in: it must turn the measures off, and give exactly the results that
README.txt lists for it; and the status program's result for off must be the one
README.txt gives.

usage: readme_batch.py README_TXT FOLDER SET STATUS MAKE_SAMPLE_MAP CONSOLE_HELPER WINE...
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import PureWindowsPath

import script_support
from wine_console import Console

DEADLINE = 60  # seconds for a run
MAPS_IN_GUIDE = "D:\\Server\\maps"
CANNOT_OPEN = b"Error: Could not open file."


def batch_from(readme, holding):
    """The lines of the batch file in README.txt that runs `holding`, without their
    indent: an indented block that starts with @echo off."""
    with open(readme, "rb") as guide:
        text = guide.read().decode("ascii")
    for found in re.finditer(r"\r\n\r\n(  @echo off\r\n(?:  [^\r\n]*\r\n)+)", text):
        if holding in found.group(1):
            return "".join(line[2:] + "\r\n" for line in found.group(1).split("\r\n") if line)
    sys.exit(f"readme-batch: README.txt has no indented block that starts with @echo off and runs {holding}")


def task_from(readme):
    """README.txt's scheduled task: its program, arguments and "Start in" folder, and
    the results its "Last Run Result" table lists for the set program, with the status
    program's result said to mean off."""
    with open(readme, "rb") as guide:
        text = guide.read().decode("ascii").replace("\r\n", "\n")
    fields = dict(re.findall(r"^  (Program/script|Add arguments|Start in):\s+(.*)$", text, re.M))
    table = re.search(r"Last Run Result\" then says:\n\n((?:  0x\w+ .*\n(?:        .*\n)*)+)", text)
    off = re.search(r"quillmarsh-status, whose result (0x\w+) means\s+off", text)
    if len(fields) != 3 or not table or not off:
        sys.exit("readme-batch: README.txt has no scheduled task with its results")
    results = {int(code, 16) for code in re.findall(r"^  (0x\w+) ", table.group(1), re.M)}
    return fields, results, int(off.group(1), 16)


def guide_folder_to_linux(guide_path, guide_maps, maps):
    """The Linux folder that `guide_path`, a folder README.txt names, stands for,
    where README.txt's maps folder `guide_maps` stands for `maps`; None where it is
    neither that folder, one inside it, nor one that holds it."""
    given, maps_folder = PureWindowsPath(guide_path), PureWindowsPath(guide_maps)
    if given == maps_folder or maps_folder in given.parents:
        return os.path.join(maps, *given.relative_to(maps_folder).parts)
    if given in maps_folder.parents:
        return os.path.abspath(os.path.join(maps, *[".."] * len(maps_folder.relative_to(given).parts)))
    return None


def make_map_in(wine, make_map, scratch, folder, flag):
    """Makes a sample map whose flag byte is `flag` in `folder`, and returns its bytes.
    The map is made under a plain ASCII name in `scratch`, as the sample-map maker takes
    its path in the ANSI code page, and moved into `folder` from there."""
    made = os.path.join(scratch, "made.bsp")
    subprocess.run([*wine, make_map, windows_path(wine, made), flag], check=True, timeout=DEADLINE,
                   capture_output=True)
    with open(made, "rb") as written:
        bytes_made = written.read()
    shutil.move(made, os.path.join(folder, "quillmarsh_r.bsp"))
    return bytes_made


def run_unreachable_folder_case(wine, folder, batch, setter, make_map, prefix, elsewhere):
    """The batch file saved in a folder that its pushd cannot reach, as Wine's cmd.exe
    drops the % from the folder's name, and called from a Command Prompt's batch that
    has gone with pushd to a folder with a map and a set program of its own. It must
    end with an exit code other than 0 and touch no map, and leave the caller in its
    folder with its stack of folders as it was."""
    odd = os.path.join(prefix, "drive_c", "readme-batch-maps & 100% ^x")
    shutil.rmtree(odd, ignore_errors=True)
    os.makedirs(odd)
    # In a batch file's own text, a % is written twice.
    called_name = windows_path(wine, os.path.join(odd, "probe.bat")).replace("%", "%%")
    with open(os.path.join(odd, "probe.bat"), "w", encoding="ascii", newline="") as saved:
        saved.write('@(call )\r\n@pushd "%~dp0"\r\n@if errorlevel 1 (echo unreachable) else (echo reachable& popd)\r\n')
    with open(os.path.join(folder, "probe-caller.bat"), "w", encoding="ascii", newline="") as saved:
        saved.write(f'@call "{called_name}"\r\n')
    probed = subprocess.run([*wine, "cmd", "/c", "probe-caller.bat"], cwd=folder, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=DEADLINE)
    if b"unreachable" not in probed.stdout:
        print("readme-batch: this Wine's cmd.exe reaches a folder whose name holds a %, so no folder here makes "
              f"the batch file's pushd fail, and that case is not tried: {probed.stdout!r}", file=sys.stderr)
        shutil.rmtree(odd, ignore_errors=True)
        return []
    shutil.copy(setter, odd)
    with open(os.path.join(odd, "ensure-off.bat"), "w", encoding="ascii", newline="") as saved:
        saved.write(batch)
    shutil.copy(setter, elsewhere)
    maps_before = {where: make_map_in(wine, make_map, folder, where, "1") for where in (odd, elsewhere)}
    called = windows_path(wine, os.path.join(odd, "ensure-off.bat")).replace("%", "%%")
    with open(os.path.join(folder, "unreachable-caller.bat"), "w", encoding="ascii", newline="") as saved:
        saved.write(f"@pushd {windows_path(wine, elsewhere)}\r\n@call \"{called}\"\r\n@echo exit=%errorlevel%\r\n"
                    "@cd\r\n@popd\r\n@cd\r\n")
    done = subprocess.run([*wine, "cmd", "/c", "unreachable-caller.bat"], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=DEADLINE)
    shown = done.stdout.replace(b"\r", b"").strip().splitlines()
    failures = []
    if b"exit=0" in shown or not any(line.startswith(b"exit=") for line in shown):
        failures.append(f"unreachable folder: the batch file did not end with an exit code other than 0: {shown!r}")
    wanted = [windows_path(wine, elsewhere).encode(), windows_path(wine, folder).encode()]
    if shown[-2:] != wanted:
        failures.append(f"unreachable folder: the caller was left in {shown[-2:]!r}, not in {wanted!r}")
    for where, before in maps_before.items():
        with open(os.path.join(where, "quillmarsh_r.bsp"), "rb") as after:
            if after.read() != before:
                failures.append(f"unreachable folder: the map in {where} was changed")
        os.remove(os.path.join(where, "quillmarsh_r.bsp"))
    os.remove(os.path.join(elsewhere, os.path.basename(setter)))
    shutil.rmtree(odd, ignore_errors=True)
    return failures


def run_agent_cases(wine, readme, folder, prefix, make_map, status):
    """README.txt's check-off.bat, run as a monitoring agent runs a check, in the
    agent's own folder: the check's line and state where the maps folder is there, and
    UNKNOWN with exit code 3, never a state, where it is gone. The folder's name is
    typed into the batch file, so it is plain ASCII, as the Command Prompt's code page
    may hold no other letters."""
    agent, maps = os.path.join(folder, "agent"), os.path.join(prefix, "drive_c", "readme-batch-agent-maps")
    shutil.rmtree(maps, ignore_errors=True)
    os.makedirs(agent, exist_ok=True)
    os.makedirs(maps)
    with open(os.path.join(agent, "check-off.bat"), "w", encoding="ascii", newline="") as saved:
        saved.write(batch_from(readme, "quillmarsh-status --expect off").replace(
            MAPS_IN_GUIDE, windows_path(wine, maps)))
    shutil.copy(status, maps)
    failures = []
    for case, flag, said, wanted in (
            ("measures off", "0", b"ANTI-FENCE-JUMP OK: measures are OFF, as expected\r\n", 0),
            ("measures on", "1", b"ANTI-FENCE-JUMP CRITICAL: measures are ON, expected OFF\r\n", 2),
            ("no maps folder", None, b"ANTI-FENCE-JUMP UNKNOWN: no maps folder ", 3)):
        if flag is None:
            shutil.rmtree(maps)
        else:
            make_map_in(wine, make_map, folder, maps, flag)
        done = subprocess.run([*wine, "cmd", "/c", "check-off.bat"], cwd=agent, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=DEADLINE)
        if not done.stdout.startswith(said) or done.returncode != wanted:
            failures.append(f"the agent's check, {case}: it printed {done.stdout!r} and exited {done.returncode}, "
                            f"not {said!r} and {wanted}")
    return failures


def run_task_cases(wine, readme, maps, place, status):
    """Runs README.txt's scheduled task as Task Scheduler runs it: its program with its
    arguments, in its "Start in" folder, with no console and no input. Its results are
    the ones the table lists, no more and no fewer, and the map is turned off."""
    fields, listed, off_result = task_from(readme)
    program, start_in = PureWindowsPath(fields["Program/script"]), fields["Start in"]
    guide_maps = str(program.parent)
    folder = guide_folder_to_linux(start_in, guide_maps, maps)
    if folder is None:
        return [f"the scheduled task starts in {start_in}, which is not where its program is"]
    command = [*wine, windows_path(wine, os.path.join(maps, program.name)), *fields["Add arguments"].split()]
    failures, results = [], set()
    for case, flag, wanted_flag in (("measures on", "1", b"0"), ("a damaged map", "2", b"2")):
        place(flag)
        done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=DEADLINE)
        results.add(done.returncode)
        with open(os.path.join(maps, "quillmarsh_r.bsp"), "rb") as after:
            if script_support.flag_of(after.read()) != wanted_flag:
                failures.append(f"the scheduled task, {case}: the switch is not {wanted_flag!r}: {done.stderr!r}")
    if listed != results:
        failures.append(f"README.txt lists the results {sorted(listed)} for the scheduled task, which gave "
                        f"{sorted(results)}")
    place("0")
    done = subprocess.run([*wine, status], cwd=maps, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=DEADLINE)
    if done.returncode != off_result:
        failures.append(f"README.txt says the status program's result {off_result:#x} means off; it gave "
                        f"{done.returncode:#x}")
    return failures


def windows_path(wine, path):
    done = subprocess.run([*wine, "winepath", "-w", path], capture_output=True, check=True, timeout=DEADLINE)
    return done.stdout.decode().strip()


def run_at_console(wine, folder, env, command):
    """Runs `command` with cmd.exe on a pseudo-terminal of its own, where Wine gives it
    a console, and returns its exit status, None if it did not end by itself, and
    what it showed."""
    console = Console(wine, folder, command, env=env)
    try:
        status = console.wait(DEADLINE) if console.read_to_end(DEADLINE) else None
        return status, console.shown()
    finally:
        console.close()


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    readme, folder, setter, status, make_map, helper = (os.path.abspath(arg) for arg in sys.argv[1:7])
    wine = sys.argv[7:]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # The maps folder is on drive C:, in the Wine prefix, and the batch file starts
    # on drive Z:, the Linux root, where the folder is.
    prefixes = [word.split("=", 1)[1] for word in wine if word.startswith("WINEPREFIX=")]
    if len(prefixes) != 1:
        sys.exit("readme-batch: WINE... sets no one WINEPREFIX")
    maps = os.path.join(prefixes[0], "drive_c", "readme-batch-maps-\u00e9")
    shutil.rmtree(maps, ignore_errors=True)
    os.makedirs(maps)
    shutil.copy(setter, maps)
    batch = batch_from(readme, "quillmarsh-set off")
    with open(os.path.join(maps, "ensure-off.bat"), "w", encoding="ascii", newline="") as saved:
        saved.write(batch)
    ensure_off = windows_path(wine, os.path.join(maps, "ensure-off.bat"))
    # Called from a Command Prompt's batch that has gone elsewhere with pushd, which
    # then prints the folder that it is left in, goes back with its own popd, and
    # prints the folder again: the batch file must leave both the folder and the
    # caller's stack of folders as they were. Wine's cmd.exe gives a called batch
    # file's exit code as 1 whatever it was, so the exit codes come from runs of the
    # batch file alone. The caller is handed the batch file's path, which it could
    # not hold in its own text, and the folder to go to.
    with open(os.path.join(folder, "run-ensure-off.bat"), "w", encoding="ascii", newline="") as saved:
        saved.write("@pushd %2\r\n@call %1\r\n@cd\r\n@popd\r\n@cd\r\n")
    elsewhere = os.path.join(folder, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    the_map = os.path.join(maps, "quillmarsh_r.bsp")
    env = dict(os.environ)

    def place(flag):
        """The maps folder with a map whose flag byte is `flag`, or none."""
        for name in os.listdir(maps):
            if name.endswith(".bsp"):
                os.remove(os.path.join(maps, name))
        if flag is not None:
            make_map_in(wine, make_map, folder, maps, flag)

    failures = []
    for case, flag, holder, expected_exit, expected_flag, reason, at_console in (
            ("measures on", "1", None, 0, b"0", None, False),
            ("measures on, at a console", "1", None, 0, b"0", None, True),
            ("measures off", "0", None, 0, b"0", None, False),
            ("no map", None, None, 2, None, CANNOT_OPEN + b"\r\nquillmarsh_r.bsp: ", False),
            ("a damaged map", "2", None, 2, b"2", b"Error: Could not modify data.", False),
            # The system's reason, as Wine words it, for the open that the holder refused.
            ("held, shared for reading only", "1", "read", 2, b"1",
             CANNOT_OPEN + b"\r\nquillmarsh_r.bsp: Sharing violation.", False),
            ("held, shared for reading only, off already", "0", "read", 0, b"0", None, False),
            ("held, shared with nobody", "1", "none", 2, b"1",
             CANNOT_OPEN + b"\r\nquillmarsh_r.bsp: Sharing violation.", False)):
        place(flag)
        held = None
        if holder:
            held = subprocess.Popen([*wine, helper, "hold", holder, windows_path(wine, the_map)],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
            if held.stdout.readline().strip() != b"held":
                failures.append(f"{case}: the map could not be held")
        try:
            if at_console:
                returncode, shown = run_at_console(wine, folder, env, ensure_off)
                if returncode is None:
                    failures.append(f"{case}: the batch file did not end by itself: {shown!r}")
                    continue
            else:
                done = subprocess.run([*wine, "cmd", "/c", ensure_off], cwd=folder, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=DEADLINE)
                returncode, shown = done.returncode, done.stdout + done.stderr
        except subprocess.TimeoutExpired:
            failures.append(f"{case}: the batch file did not end by itself")
            continue
        finally:
            if held:
                held.stdin.close()
                held.wait(timeout=DEADLINE)
        switch = None
        if os.path.exists(the_map):
            with open(the_map, "rb") as after:
                switch = script_support.flag_of(after.read())
        if returncode != expected_exit:
            failures.append(f"{case}: exit code {returncode} instead of {expected_exit}; shown: {shown!r}")
        if switch != expected_flag:
            failures.append(f"{case}: the switch is {switch!r} instead of {expected_flag!r}")
        if reason and reason not in shown:
            failures.append(f"{case}: the batch file did not show {reason!r}: {shown!r}")
    # From a caller's batch, when it turns the measures off and when it fails.
    for case, flag in (("called, turning the measures off", "1"), ("called, failing", None)):
        place(flag)
        done = subprocess.run([*wine, "cmd", "/c", "run-ensure-off.bat", ensure_off, windows_path(wine, elsewhere)],
                              cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=DEADLINE)
        left_in = done.stdout.strip().splitlines()[-2:]
        wanted = [windows_path(wine, elsewhere).encode(), windows_path(wine, folder).encode()]
        if left_in != wanted:
            failures.append(f"{case}: the caller was left in {left_in!r}, not in {wanted!r}: {done.stdout!r}")
    failures += run_unreachable_folder_case(wine, folder, batch, setter, make_map, prefixes[0], elsewhere)
    failures += run_task_cases(wine, readme, maps, place, status)
    failures += run_agent_cases(wine, readme, folder, prefixes[0], make_map, status)
    shutil.rmtree(maps, ignore_errors=True)
    script_support.give("readme-batch", failures,
                        "README.txt's ensure-off.bat ends with the right exit code, and says why, in each case")


if __name__ == "__main__":
    main()
