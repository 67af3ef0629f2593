"""Helpers for running the built programs on real folders."""

import contextlib
import datetime
import os
import pathlib
import shutil
import subprocess
import tempfile

BIN = pathlib.Path(os.environ.get("QUORIN_BIN", pathlib.Path(__file__).parents[2] / "build" / "bin"))
QUORIN = BIN / "quorin"
QCOMMAND = BIN / "qcommand"


@contextlib.contextmanager
def own_lock_folder():
    """The runs' locks in a folder of their own, never the machine's /run/quorin."""
    locks = tempfile.mkdtemp(prefix="quorin-locks-")
    os.environ["RUNTIME_DIRECTORY"] = locks
    try:
        yield
    finally:
        shutil.rmtree(locks, ignore_errors=True)


def game_name(initials, days_old, today=None):
    day = (today or datetime.date.today()) - datetime.timedelta(days=days_old)
    return f"{initials}{day:%m%d%y}.GAM"


class Folder:
    """A scratch folder whose path has a DOS form (short, plain names)."""

    def __init__(self):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="qe", dir="/tmp"))

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def write(self, name, data):
        target = self.path / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data.encode() if isinstance(data, str) else data)

    def read(self, name):
        return (self.path / name).read_bytes().decode("latin-1")

    def lines(self, name):
        text = self.read(name)
        assert text == "" or text.endswith("\r\n"), repr(text[-20:])
        return text.split("\r\n")[:-1] if text else []

    def exists(self, name):
        return (self.path / name).exists()

    def games(self, *names):
        """Game files of those names in the game folder."""
        for name in names:
            self.write(f"games/{name}", "game")

    def snapshot(self):
        """Every file below the folder, with its bytes."""
        return {p.relative_to(self.path): p.read_bytes() for p in self.path.rglob("*") if p.is_file()}

    def slow_interpreter(self, seconds):
        """An environment whose COMSPEC takes its time before the real interpreter lists."""
        script = self.path / "SLOW.SH"
        script.write_text(f"#!/bin/sh\nsleep {seconds}\nexec {QCOMMAND} \"$@\"\n")
        script.chmod(0o755)
        return {**os.environ, "COMSPEC": str(script)}

    def configure(self, prefix="GAMES\\", list_path="GAMES.LST"):
        self.write("QUORIN.CFG", f"{prefix}\r\n{list_path}\r\n")

    def start(self, env=None, cwd=None, command=(str(QUORIN),)):
        """The program started in a session of its own, its output to a pipe."""
        return subprocess.Popen(list(command), cwd=cwd or self.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, env=env, start_new_session=True)

    def run(self, program=QUORIN, *arguments, env=None, cwd=None):
        # A session of its own: no controlling terminal, so the screen stays in memory.
        return subprocess.run([str(program), *arguments], cwd=cwd or self.path,
                              stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              start_new_session=True, timeout=120)
