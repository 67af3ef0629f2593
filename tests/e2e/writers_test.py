"""Back-to-back runs while other programs write the list: a game server that
appends a line at a time (opening, appending and closing the list each
time, with the list's lock and without it), and an editor that replaces
the list by a rename. No line any of them wrote may be lost; where a run
cannot merge the editor's change, the editor's list stays and the run ends
with the list's error.

    python3 tests/e2e/writers_test.py [--seconds 60] [--fallback]

With --fallback the runs put their new list in place as on a file system
without an exchange (a network file system): strace fails their renameat2
with EINVAL. The appenders alone are run then: without the exchange, an
editor's rename in the moment between a run's check and its own rename is
renamed over, as the README says.
"""

import argparse
import fcntl
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from quorin_e2e import QUORIN, game_name, own_lock_folder  # noqa: E402

COMMAND = [str(QUORIN)]
# (Only renameat2 stops the program: --seccomp-bpf lets every other call by.)
FALLBACK = ["strace", "-f", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=renameat2",
            "-e", "inject=renameat2:error=EINVAL", str(QUORIN)]


def appender(folder, tag, locked, stop, written):
    """Appends numbered lines that name a kept game, one open and close each."""
    kept = game_name("KE", 0)
    number = 0
    while not stop.is_set():
        line = f"{kept} {tag} {number}\r\n"
        with open(folder / "GAMES.LST", "ab") as listed:
            if locked:
                fcntl.flock(listed, fcntl.LOCK_EX)
                listed.close()
                with open(folder / "GAMES.LST", "ab") as reopened:  # the README's protocol
                    reopened.write(line.encode())
            else:
                listed.write(line.encode())
        written.append(line[:-2])
        number += 1
        time.sleep(0.004)  # two of them stay under a run's 32,767 lines in a minute


def editor(folder, stop, written):
    """Adds a line by writing a whole new list and renaming it into place."""
    number = 0
    while not stop.is_set():
        line = f"edited line {number}"
        text = (folder / "GAMES.LST").read_bytes()
        if text and not text.endswith(b"\r\n"):
            text += b"\r\n"
        (folder / "GAMES.EDT").write_bytes(text + line.encode() + b"\r\n")
        os.rename(folder / "GAMES.EDT", folder / "GAMES.LST")
        written.append(line)
        number += 1
        time.sleep(0.02)


def trial(seconds, writers):
    """Runs quorin back to back for the time given; the failures, as texts."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="qw", dir="/tmp"))
    try:
        (folder / "games").mkdir()
        (folder / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
        (folder / "GAMES.LST").write_bytes(b"")
        stop, written = threading.Event(), []
        threads = [threading.Thread(target=target, args=(folder, *arguments, stop, written))
                   for target, arguments in writers]
        for thread in threads:
            thread.start()
        statuses, runs, started, told = set(), 0, time.monotonic(), []
        try:
            while time.monotonic() - started < seconds:
                for i in range(20):  # each run has games to delete and lines to strike
                    name = game_name(f"X{chr(65 + i)}", 9)
                    (folder / "games" / name).write_text("game")
                    with open(folder / "GAMES.LST", "ab") as listed:
                        listed.write(f"{name} old\r\n".encode())
                result = subprocess.run(COMMAND, cwd=folder, stdin=subprocess.DEVNULL,
                                        capture_output=True, start_new_session=True)
                statuses.add(result.returncode)
                if result.returncode != 0:
                    told.append(result.stderr.decode(errors="replace").strip())
                runs += 1
        finally:
            stop.set()
            for thread in threads:
                thread.join()
        subprocess.run(COMMAND, cwd=folder, stdin=subprocess.DEVNULL,
                       capture_output=True, start_new_session=True)
        listed = (folder / "GAMES.LST").read_bytes().decode().split("\r\n")
        lost = [line for line in written if line not in listed]
        failures = [f"{len(lost)} of {len(written)} lines lost: {lost[:3]}"] if lost else []
        if statuses - {0, 1}:
            failures.append(f"runs ended with {sorted(statuses)}")
        if 1 in statuses and not any(target is editor for target, _ in writers):
            failures.append(f"a run failed with no editor at work: {told[:2]}")
        print(f"{runs} runs, {len(written)} lines written, statuses {sorted(statuses)}")
        return failures
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def writers_trials(seconds, editor_too=True):
    return (trial(seconds, [(appender, ("plain", False)), (appender, ("locked", True))])
            + (trial(seconds, [(editor, ())]) if editor_too else []))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--fallback", action="store_true")
    arguments = parser.parse_args()
    if arguments.fallback:
        COMMAND[:] = FALLBACK
    failures = writers_trials(arguments.seconds, editor_too=not arguments.fallback)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    with own_lock_folder():
        sys.exit(main())
