"""Kills quorin with SIGKILL at random moments of a run over a large folder and
checks, after every kill, that nothing was lost and nothing wrongly deleted:

- the list is its old content or its old content without lines of games
  that are gone (a rewrite is whole or not at all);
- no game that was not expired is gone;
- every game that is gone has its Deleting: line in the log;
- the next run, after the log was rotated or a run failed in between (or
  not), brings the list back in step: exactly one line struck for each game
  that is gone (every game has two lines of its own, some share a third
  line with another game), every expired game gone, nothing pending, and no
  temporary file left beside the list.

    python3 tests/e2e/kill_test.py --kills 200 [--games 4000] [--fallback]

With --fallback every run puts its new list in place as on a file system
without an exchange (a network file system): strace fails its renameat2
with EINVAL.
"""

import argparse
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from quorin_e2e import QUORIN, game_name, own_lock_folder  # noqa: E402


AGES = [9, 8, 7, 6, 5, 0, 1, 2]  # five expired, three kept
COMMAND = [str(QUORIN)]
# (Only renameat2 stops the program: --seccomp-bpf lets every other call by.)
FALLBACK = ["strace", "-f", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=renameat2",
            "-e", "inject=renameat2:error=EINVAL", str(QUORIN)]


def make_template(games):
    template = pathlib.Path(tempfile.mkdtemp(prefix="qk", dir="/tmp"))
    (template / "games").mkdir()
    names, expired = [], set()
    for i in range(min(games, 676 * len(AGES))):
        days = AGES[i // 676]
        name = game_name(f"{chr(65 + i // 26 % 26)}{chr(65 + i % 26)}", days)
        names.append(name)
        (template / "games" / name).write_text("game")
        if days > 3:
            expired.add(name)
    rng = random.Random(1)
    lines = [f"{name} player {i}" for i, name in enumerate(names * 2)]
    lines += [f"{one} and {other} pair" for one, other in zip(names[::7], names[3::7])]
    rng.shuffle(lines)
    (template / "GAMES.LST").write_bytes("".join(f"{line}\r\n" for line in lines).encode())
    (template / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
    return template, names, expired, lines


def names_in(line):
    return re.findall(r"[A-Z]{2}\d{6}\.GAM", line)


def check(folder, names, expired, lines):
    """The failures after one kill, as texts (none when all holds)."""
    failures = []
    present = {p.name for p in (folder / "games").iterdir()}
    gone = set(names) - present
    if gone - expired:
        failures.append(f"games gone that were not expired: {sorted(gone - expired)[:5]}")
    log = (folder / "QUORIN.LOG").read_bytes().decode() if (folder / "QUORIN.LOG").exists() else ""
    logged = {line[9:17] for line in log.split("\r\n") if line.startswith("Deleting:")}
    unlogged = {name for name in gone if name[:8] not in logged}
    if unlogged:
        failures.append(f"games gone without their line: {sorted(unlogged)[:5]}")
    listed = (folder / "GAMES.LST").read_bytes().decode()
    if listed and not listed.endswith("\r\n"):
        failures.append("the list ends in the middle of a line")
    now = listed.split("\r\n")[:-1]
    position = 0  # the list is the old one less some of its lines, in order
    for line in lines:
        if position < len(now) and now[position] == line:
            position += 1
    if position != len(now):
        failures.append("the list is neither the old one nor the old one less some lines")
    wrongly = [line for line in set(lines) - set(now) if not gone & set(names_in(line))]
    if wrongly:
        failures.append(f"lines struck of games still there: {wrongly[:5]}")
    return failures


def run_quorin(folder):
    result = subprocess.run(COMMAND, cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    run_quorin.said = result.stderr.decode(errors="replace").strip()
    return result.returncode


def between(folder, rng):
    """What may happen between a kill and the next good run: a rotation of
    the log, a run that fails (its game folder gone for a night), or nothing."""
    what = rng.choice(["nothing", "rotation", "failed run"])
    between.what = what
    if what == "rotation" and (folder / "QUORIN.LOG").exists():
        (folder / "QUORIN.LOG").rename(folder / "QUORIN.LOG.1")
    if what == "failed run":
        (folder / "games").rename(folder / "away")
        status = run_quorin(folder)
        (folder / "away").rename(folder / "games")
        if status == 0:
            return ["a run without its game folder ended with 0"]
    return []


def after_the_next_run(folder, expired, lines):
    """The failures of the run that follows a kill, as texts."""
    status = run_quorin(folder)
    if status != 0:
        return [f"the next run ended with {status}: {run_quorin.said}"]
    present = {p.name for p in (folder / "games").iterdir()}
    gone = {name for line in lines for name in names_in(line)} - present
    listed = (folder / "GAMES.LST").read_bytes().decode().split("\r\n")[:-1]
    failures = []
    struck = len(lines) - len(listed)
    if struck != len(gone):
        failures.append(f"{struck} lines struck for {len(gone)} games gone")
    if expired & present:
        failures.append("expired games left after the next run")
    if (folder / "QUORIN.PND").exists():
        failures.append("strikes still pending after the next run")
    # A kill in the moment a new list changes places with the old one leaves
    # the old one under the replacement's name: the next run removes it.
    leftovers = [p.name for p in folder.iterdir() if p.name.startswith(".")]
    if leftovers:
        failures.append(f"temporary files left after the next run: {leftovers}")
    return failures


def duration_of_a_run(template):
    folder = pathlib.Path(tempfile.mkdtemp(prefix="qk", dir="/tmp"))
    try:
        shutil.rmtree(folder)
        shutil.copytree(template, folder)
        started = time.monotonic()
        subprocess.run(COMMAND, cwd=folder, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, start_new_session=True, check=True)
        return time.monotonic() - started
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def kill_runs(kills, games, seed=None):
    """Runs the kills; returns the failures, each with the moment of its kill."""
    rng = random.Random(seed)
    template, names, expired, lines = make_template(games)
    failures = []
    try:
        span = duration_of_a_run(template) * 1.2
        for trial in range(kills):
            folder = pathlib.Path(tempfile.mkdtemp(prefix="qk", dir="/tmp"))
            shutil.rmtree(folder)
            shutil.copytree(template, folder)
            try:
                run = subprocess.Popen(COMMAND, cwd=folder, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, start_new_session=True)
                moment = rng.uniform(0, span)
                time.sleep(moment)
                os.killpg(run.pid, signal.SIGKILL)  # (a tracer with it)
                run.wait()
                # What the interpreter was writing when its parent died may go on a moment.
                time.sleep(0.01)
                failures += [f"kill {trial} at {moment:.4f} s ({getattr(between, 'what', '')}): {text}"
                             for text in check(folder, names, expired, lines)
                             + between(folder, rng)
                             + after_the_next_run(folder, expired, lines)]
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    finally:
        shutil.rmtree(template, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--games", type=int, default=4000)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--fallback", action="store_true")
    arguments = parser.parse_args()
    if arguments.fallback:
        COMMAND[:] = FALLBACK
    failures = kill_runs(arguments.kills, arguments.games, arguments.seed)
    for failure in failures:
        print(failure)
    print(f"{arguments.kills} kills of runs over {arguments.games} games: "
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    with own_lock_folder():
        sys.exit(main())
