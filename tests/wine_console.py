#!/usr/bin/env python3
"""The Windows programs under Wine at a console, as an operator has them. The toggle
shows its prompt and waits for Enter at cmd.exe, and what else was typed, on that
line or after it, never reaches cmd.exe, which would run it as a command. The status
and set programs wait only where Explorer started them (a stand-in of that name,
which starts them in its console, shared with no shell), and drop what else was
typed there too; at cmd.exe, and in a console of their own that Explorer did not
open, as a scheduled task's, they answer at once. With input from a pipe and the
output at the console, the status and set programs read nothing, and the toggle
leaves the rest of the line for whatever reads it next.

usage: wine_console.py FOLDER TOGGLE STATUS SET MAKE_SAMPLE_MAP CONSOLE_HELPER WINE...

Wine gives a program a console when it runs on a terminal, so each run is on a
pseudo-terminal of its own. WINE... is the command that runs a Windows program, such
as "env WINEPREFIX=... wine". CONSOLE_HELPER runs a program with the console in a
mode that another program may have left it in, and reads what is left for cmd.exe
the way cmd.exe reads a command, alike under every Wine.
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

import script_support

DEADLINE = 30  # seconds for each step; a run that takes longer has failed
# Wine's console draws with escapes, and moves the cursor forward over a space
# rather than print it.
FORWARD = re.compile(rb"\x1b\[([0-9]*)C")
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class Console:
    """cmd.exe running `commands` on a pseudo-terminal, in a process group of its own
    that is killed when the run is done with it. Given `piped_input`, or `alone`,
    the program named by `commands` runs there alone instead, in a console of its
    own, with that input in a pipe where there is one."""

    def __init__(self, wine, folder, commands, piped_input=None, env=None, alone=False):
        self.pipe = os.pipe() if piped_input is not None else None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            command = [*wine, *commands.split(" ")] if self.pipe or alone else [*wine, "cmd", "/c", commands]
            if self.pipe:
                os.dup2(self.pipe[0], 0)
            os.execvpe(command[0], command, os.environ if env is None else env)
        if self.pipe:
            os.write(self.pipe[1], piped_input)
        self.seen = b""
        self.status = None

    def wait(self, seconds=DEADLINE):
        """Waits for the program to end, and returns its exit status."""
        end = time.monotonic() + seconds
        while self.status is None and time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
            else:
                time.sleep(0.05)
        return self.status

    def unread(self):
        """What is left of the piped input."""
        os.set_blocking(self.pipe[0], False)
        try:
            return os.read(self.pipe[0], 4096)
        except BlockingIOError:
            return b""

    def shown(self):
        spaced = FORWARD.sub(lambda forward: b" " * int(forward.group(1) or b"1"), self.seen)
        return ESCAPES.sub(b"", spaced).replace(b"\r", b"")

    def _read_more(self, end):
        """Adds what the console shows next to what it has shown: True if more came,
        False once the console has closed, None if nothing came by `end`."""
        left = end - time.monotonic()
        if left <= 0 or not select.select([self.fd], [], [], left)[0]:
            return None
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:
            chunk = b""
        self.seen += chunk
        return bool(chunk)

    def read_until(self, text, seconds=DEADLINE):
        """Waits until the console has shown `text`; False if it did not in time."""
        end = time.monotonic() + seconds
        while text not in self.shown():
            if not self._read_more(end):
                return text in self.shown()
        return True

    def read_to_end(self, seconds=DEADLINE):
        """Reads what the console shows until it closes, as the run has ended; False
        if it did not close in time."""
        end = time.monotonic() + seconds
        while (more := self._read_more(end)) is not None:
            if not more:
                return True
        return False

    def type(self, text):
        os.write(self.fd, text)

    def close(self):
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.status is None:
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        for end in self.pipe or ():
            os.close(end)


def waited_at(console, where, shown, typed):
    """What went wrong, or None, with a run on `console` that must show `shown` and
    the prompt, wait for Enter, end once `typed` has been typed, print ENDED, and
    leave whatever else was typed with it to nothing: the read of a line that
    follows, as cmd.exe reads a command, must get only what is typed after it."""
    if not console.read_until(shown + b"Press <Enter> to exit...\n"):
        return f"{where} did not show {shown!r} and its prompt: {console.shown()!r}"
    if console.read_until(b"ENDED", seconds=1):
        return f"{where} did not wait for Enter"
    console.type(typed)
    if not console.read_until(b"ENDED"):
        return f"{where} did not end on Enter after {typed!r}: {console.shown()!r}"
    console.type(b"typed later\r")
    if not console.read_until(b"LEFT=[typed later]"):
        return f"what else was typed with {typed!r} at {where} was left for what reads next: {console.shown()!r}"
    return None


def check(wine, folder, program, state_text, typed, mode=None, argument=""):
    """Runs `program` at a console, then a read of a line as cmd.exe reads a command,
    and returns what went wrong, or None. `typed` is what is typed at the prompt, all
    at once; `mode`, the console's input mode for the program, where not cmd.exe's."""
    shutil.copy(program, folder)
    name = (os.path.basename(program) + " " + argument).strip()
    run = name if mode is None else f"console-helper.exe mode {mode:x} {name}"
    console = Console(wine, folder, f"{run} & echo ENDED & console-helper.exe line")
    where = f"{name} at a console" + ("" if mode is None else f" in console mode {mode:#x}")
    try:
        return waited_at(console, where, state_text + b"\n", typed)
    finally:
        console.close()


def check_explorer(wine, folder, program, shown, typed, status, argument="", redirection=""):
    """Runs `program` as Explorer starts it, from a stand-in explorer.exe, which then
    reads a line as cmd.exe reads a command, and returns what went wrong, or None. It
    must show `shown` and the prompt, wait for Enter, drop what else was `typed`, and
    end with `status`. With a `redirection`, cmd.exe starts the stand-in so, and the
    map must be left as it was."""
    shutil.copy(program, folder)
    name = (os.path.basename(program) + " " + argument).strip()
    before = switch_and_size(folder)
    if redirection:
        console = Console(wine, folder, f"explorer.exe start {name} {redirection}")
    else:
        console = Console(wine, folder, f"explorer.exe start {name}", alone=True)
    where = f"{name} {redirection}, started by Explorer,"
    try:
        failure = waited_at(console, where, shown, typed)
        if failure:
            return failure
        # cmd.exe answers for itself, not for what it ran.
        if not redirection and console.wait() != status:
            return f"{where} ended with status {console.status} instead of {status}"
        if redirection and switch_and_size(folder) != before:
            return f"{where} changed the map"
        return None
    finally:
        console.close()


def check_explorer_at_once(wine, folder, program, shown, argument):
    """Runs `program` as Explorer starts it, where it must not wait all the same, and
    returns what went wrong, or None: it must show `shown` alone, without a prompt,
    and end by itself, before the stand-in says ENDED."""
    shutil.copy(program, folder)
    name = (os.path.basename(program) + " " + argument).strip()
    console = Console(wine, folder, f"explorer.exe start {name}", alone=True)
    where = f"{name}, started by Explorer,"
    try:
        if not console.read_until(b"ENDED\n"):
            return f"{where} did not end by itself: {console.shown()!r}"
        if not console.shown().endswith(shown + b"ENDED\n") or b"Press <Enter>" in console.shown():
            return f"{where} did not show {shown!r} alone: {console.shown()!r}"
        return None
    finally:
        console.close()


# The system's reason for a missing map as Wine gives it in Russian, whose letters no
# English code page holds: the ANSI code page for it is 1251, the console's own 866.
NOT_FOUND_IN_RUSSIAN = "quillmarsh_r.bsp: \u0424\u0430\u0439\u043b \u043d\u0435 \u043d\u0430\u0439\u0434\u0435\u043d."


def check_reason_in_russian(wine, folder, status):
    """Runs the status program without a map where Windows speaks Russian, at a console
    and with its errors into a file, and returns what went wrong, or None. The console
    must show the system's reason in its own letters, and the file must hold it in the
    ANSI code page, as Windows programs that read a file take it."""
    # Wine speaks the language of the Linux locale it runs in, which is made here, in
    # a folder of the case's own, from the locale definitions of Debian's locales.
    locales = os.path.join(folder, "locales")
    os.makedirs(locales, exist_ok=True)
    made = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", os.path.join(locales, "ru_RU.UTF-8")],
                          capture_output=True)
    if not os.path.isdir(os.path.join(locales, "ru_RU.UTF-8")):
        if os.environ.get("CI") == "true":
            return f"CI installs locales, yet no Russian locale could be made: {made.stderr!r}"
        print("wine-console: no Russian locale can be made here (apt-get install locales), so the reason in "
              "Russian is not tried", file=sys.stderr)
        return None
    russian = dict(os.environ, LOCPATH=locales, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
    no_map = os.path.join(folder, "no-map")
    os.makedirs(no_map, exist_ok=True)
    shutil.copy(status, no_map)
    name = os.path.basename(status)
    console = Console(wine, no_map, f"chcp 866 >NUL & {name} & {name} 2>errors.txt & echo ENDED", env=russian)
    try:
        if not console.read_until(b"ENDED"):
            return f"{name} in Russian did not end by itself: {console.shown()!r}"
        if NOT_FOUND_IN_RUSSIAN.encode("utf-8") not in console.shown():
            return f"{name} in Russian did not show {NOT_FOUND_IN_RUSSIAN!r} at the console: {console.shown()!r}"
    finally:
        console.close()
    with open(os.path.join(no_map, "errors.txt"), "rb") as logged:
        errors = logged.read()
    wanted = b"Error: Could not open file.\r\n" + NOT_FOUND_IN_RUSSIAN.encode("cp1251") + b"\r\n"
    if errors != wanted:
        return f"{name} in Russian wrote {errors!r} into a file, not {wanted!r}"
    return None


def switch_and_size(folder):
    """The map's flag byte and its size."""
    return switch_of(folder), os.path.getsize(os.path.join(folder, "quillmarsh_r.bsp"))


def check_at_once(wine, folder, program, shown, status, argument="", then=None):
    """Runs `program` at cmd.exe's console, and then alone in a console of its own
    that Explorer did not open, as a scheduled task's, and returns what went wrong,
    or None. Each time it must show what it says alone and end by itself, without a
    key: `shown` at cmd.exe, and `then`, where it differs, in its own console, with
    `status` as its exit status there."""
    then = shown if then is None else then
    shutil.copy(program, folder)
    name = (os.path.basename(program) + " " + argument).strip()
    at_cmd = Console(wine, folder, f"{name} & echo ENDED")
    try:
        if not at_cmd.read_to_end():
            return f"{name} at cmd.exe did not end by itself: {at_cmd.shown()!r}"
        if not at_cmd.shown().endswith(shown + b"ENDED\n") or b"Press <Enter>" in at_cmd.shown():
            return f"{name} at cmd.exe did not show {shown!r} alone: {at_cmd.shown()!r}"
    finally:
        at_cmd.close()
    alone = Console(wine, folder, name, alone=True)
    try:
        if not alone.read_to_end():
            return f"{name} in a console of its own did not end by itself: {alone.shown()!r}"
        if alone.wait() != status:
            return f"{name} in a console of its own ended with status {alone.status} instead of {status}"
        if not alone.shown().endswith(then) or b"Press <Enter>" in alone.shown():
            return f"{name} in a console of its own did not show {then!r} alone: {alone.shown()!r}"
        return None
    finally:
        alone.close()


def switch_of(folder):
    """The flag byte of the map in `folder`."""
    with open(os.path.join(folder, "quillmarsh_r.bsp"), "rb") as map_file:
        map_file.seek(script_support.FLAG_OFFSET)
        return map_file.read(1)


def check_unseen(wine, folder, toggle, redirection, logged):
    """Runs the toggle at a console with its output redirected to a file or a device,
    where nobody at the console sees its prompt, and returns what went wrong, or
    None. It must end by itself with the switch flipped; where `logged`, toggle.log
    must hold its message, in CR LF lines, and no prompt."""
    shutil.copy(toggle, folder)
    log = os.path.join(folder, "toggle.log")
    if os.path.exists(log):
        os.remove(log)
    before = switch_of(folder)
    name = os.path.basename(toggle)
    console = Console(wine, folder, f"{name} {redirection} & echo ENDED")
    try:
        if not console.read_until(b"ENDED"):
            return f"{name} {redirection} at a console did not end by itself: {console.shown()!r}"
        if switch_of(folder) == before:
            return f"{name} {redirection} did not flip the switch"
        if logged:
            message = b"have been DISABLED.\r\n\r\n" if before == b"1" else b"have been ENABLED.\r\n\r\n"
            with open(log, "rb") as written:
                text = written.read()
            if not text.endswith(message) or b"Press <Enter>" in text:
                return f"{name} {redirection} wrote {text!r}, not its message alone at the end"
        return None
    finally:
        console.close()


PIPED = b"yes\r\nmore\r\n"


def check_piped(wine, folder, program, shown, status, left, argument=""):
    """Runs `program` with its output at the console and its input from a pipe that
    holds two lines, and returns what went wrong, or None. `shown` is all it must
    show, `status` its exit status, and `left` what it must leave of its input."""
    shutil.copy(program, folder)
    name = (os.path.basename(program) + " " + argument).strip()
    console = Console(wine, folder, name, piped_input=PIPED)
    try:
        if not console.read_until(shown):
            return f"{name} with piped input did not show {shown!r}: {console.shown()!r}"
        if console.wait() != status:
            return f"{name} with piped input ended with status {console.status} instead of {status}"
        if not console.shown().endswith(shown):
            return f"{name} with piped input showed more than {shown!r}: {console.shown()!r}"
        if console.unread() != left:
            return f"{name} left {console.unread()!r} of its piped input instead of {left!r}"
        return None
    finally:
        console.close()


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    folder, toggle, status, setter, make_map, helper = (os.path.abspath(arg) for arg in sys.argv[1:7])
    wine = sys.argv[7:]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(helper, os.path.join(folder, "console-helper.exe"))
    shutil.copy(helper, os.path.join(folder, "explorer.exe"))
    subprocess.run([*wine, make_map, "quillmarsh_r.bsp", "1"], cwd=folder, check=True, timeout=DEADLINE)

    on, off = b"Anti-Fence-Jump measures are ON.\n", b"Anti-Fence-Jump measures are OFF.\n"
    disabled = b"Anti-Fence-Jump measures have been DISABLED.\n"
    enabled = b"Anti-Fence-Jump measures have been ENABLED.\n"
    already_on = b"Anti-Fence-Jump measures are already ON.\n"
    # The map is on at first; each row of the toggle flips it.
    failures = [failure for failure in (
        check_at_once(wine, folder, status, on, 0),
        check(wine, folder, toggle, disabled, b"ytouch INJECTED\r"),
        # Explorer's: a line feed typed with Ctrl-J, or a ^Z, is only more of the line.
        check_explorer(wine, folder, status, off + b"\n", b"y\necho x>INJECTED\r", 1),
        check(wine, folder, toggle, enabled, b"y\x1aecho x>INJECTED\r"),
        # A second line typed before the program read the first.
        check_explorer(wine, folder, status, on + b"\n", b"y\recho x>INJECTED\r", 0),
        check(wine, folder, toggle, disabled, b"y\recho x>INJECTED\r"),
        # A line longer than one read of the console takes.
        check(wine, folder, toggle, enabled, b"y" * 299 + b"\r"),
        # Line input without processed input, where Windows ends a line with a bare
        # CR and Wine with CR LF; and a console that hands keys over one at a time.
        check(wine, folder, toggle, disabled, b"\r", mode=0x6),
        check(wine, folder, toggle, enabled, b"ytouch INJECTED\r", mode=0x6),
        check(wine, folder, toggle, disabled, b"\r", mode=0x0),
        check(wine, folder, toggle, enabled, b"ytouch INJECTED\r", mode=0x1),
        # The status program neither prompts nor reads; the toggle reads one key of
        # the pipe and leaves the rest for whatever reads it next.
        check_piped(wine, folder, status, on, 0, PIPED),
        # A monitoring check never waits, whoever started it: no person reads it.
        check_explorer_at_once(wine, folder, status, b"ANTI-FENCE-JUMP OK: measures are ON, as expected\n",
                               "--expect on"),
        check_piped(wine, folder, toggle, disabled + b"\nPress <Enter> to exit...\n", 0, b"es\r\nmore\r\n"),
        # The set program as the status program: it waits only where Explorer started
        # it, and its trouble is shown there too, before the prompt.
        check_explorer(wine, folder, setter, enabled + b"\n", b"ytouch INJECTED\r", 0, argument="on"),
        check_at_once(wine, folder, setter, already_on, 0, argument="on"),
        check_at_once(wine, folder, setter, disabled, 0, argument="off",
                      then=b"Anti-Fence-Jump measures are already OFF.\n"),
        # Refused, the usage on standard error, and the prompt after an empty line,
        # as after every answer that Explorer's window shows.
        check_explorer(wine, folder, setter, b"as the run without it would end.\n\n", b"\r", 2, argument="bogus"),
        # The same with its errors aimed at the map: they are kept out of it, and not
        # shown, and the prompt still comes and is waited at.
        check_explorer(wine, folder, setter, b"\n", b"\r", 2, argument="bogus", redirection="2>>quillmarsh_r.bsp"),
        check_piped(wine, folder, setter, enabled, 0, PIPED, argument="on"),
        check_reason_in_russian(wine, folder, status),
        # Nobody at the console sees a prompt that goes to a file or NUL.
        check_unseen(wine, folder, toggle, ">NUL", False),
        check_unseen(wine, folder, toggle, ">toggle.log", True),
    ) if failure]
    if os.path.exists(os.path.join(folder, "INJECTED")):
        failures.append("cmd.exe ran what was typed at a prompt, and made INJECTED")
    script_support.give("wine-console", failures, "the toggle waits for Enter at a console, the status and set "
                        "programs only where Explorer started them; nothing typed is left for cmd.exe, and piped "
                        "input is left alone")


if __name__ == "__main__":
    main()
