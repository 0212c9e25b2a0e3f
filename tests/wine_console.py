#!/usr/bin/env python3
"""The Windows programs under Wine at a console, as an operator at cmd.exe has them:
each shows its prompt and waits for Enter, and what else was typed on that line never
reaches cmd.exe, which would run it as a command.

usage: wine_console.py FOLDER TOGGLE STATUS MAKE_SAMPLE_MAP WINE...

Wine gives a program a console when it runs on a terminal, so each run is on a
pseudo-terminal of its own. WINE... is the command that runs a Windows program, such
as "env WINEPREFIX=... wine".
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

DEADLINE = 30  # seconds for each step; a run that takes longer has failed
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")  # Wine's console draws with these


class Console:
    """cmd.exe running `commands` on a pseudo-terminal, in a process group of its own
    that is killed when the run is done with it."""

    def __init__(self, wine, folder, commands):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execvp(wine[0], [*wine, "cmd", "/c", commands])
        self.seen = b""

    def shown(self):
        return ESCAPES.sub(b"", self.seen).replace(b"\r", b"")

    def read_until(self, text, seconds=DEADLINE):
        """Waits until the console has shown `text`; False if it did not in time."""
        end = time.monotonic() + seconds
        while text not in self.shown():
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return False
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                return text in self.shown()
            if not chunk:
                return text in self.shown()
            self.seen += chunk
        return True

    def type(self, text):
        os.write(self.fd, text)

    def close(self):
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def check(wine, folder, program, state_text):
    """Runs `program` at a console, then cmd.exe's own read of a line, and returns
    what went wrong, or None."""
    shutil.copy(program, folder)
    name = os.path.basename(program)
    console = Console(wine, folder, f"{name} & echo ENDED & set /p LEFT= & echo LEFT=[%LEFT%]")
    try:
        if not console.read_until(state_text + b"\nPress <Enter> to exit...\n"):
            return f"{name} did not show {state_text!r} and its prompt: {console.shown()!r}"
        if console.read_until(b"ENDED", seconds=1):
            return f"{name} did not wait for Enter at a console"
        console.type(b"ytouch INJECTED\r")
        if not console.read_until(b"ENDED"):
            return f"{name} did not end on Enter: {console.shown()!r}"
        console.type(b"typed later\r")
        if not console.read_until(b"LEFT=[typed later]"):
            return f"what else was typed with Enter reached cmd.exe: {console.shown()!r}"
        return None
    finally:
        console.close()


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    folder, toggle, status, make_map = (os.path.abspath(arg) for arg in sys.argv[1:5])
    wine = sys.argv[5:]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([*wine, make_map, "quillmarsh_r.bsp", "1"], cwd=folder, check=True, timeout=DEADLINE)

    failures = [failure for failure in (
        check(wine, folder, status, b"Anti-Fence-Jump measures are ON.\n"),
        check(wine, folder, toggle, b"Anti-Fence-Jump measures have been DISABLED.\n"),
        check(wine, folder, status, b"Anti-Fence-Jump measures are OFF.\n"),
    ) if failure]
    for failure in failures:
        print("wine-console:", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("wine-console: both programs wait for Enter at a console, and leave nothing typed for cmd.exe")


if __name__ == "__main__":
    main()
