"""Runs quorin over hundreds of random folders and checks each run against a
small model of the rules, written here apart from the code: exactly the
expired games are deleted (the one host file of each listed DOS form), the
list loses exactly their first lines (and its empty lines), and the log holds
exactly the start line, the deletions in listing order and the end line.

    python3 tests/e2e/soak_test.py --runs 300
"""

import argparse
import datetime
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from quorin_e2e import QUORIN, own_lock_folder  # noqa: E402
from test_nothing_lost import dos_form, field  # noqa: E402

TODAY = datetime.date.today()
LOG_TIME = r"\d\d:\d\d:\d\d \d\d-\d\d-\d\d\d\d"


def random_name(rng):
    """A host name: mostly dated games of either case, some undated or odd."""
    kind = rng.random()
    initials = rng.choice(["AB", "ab", "Cd", "ZZ", "x~", "Q_"])
    if kind < 0.6:
        day = TODAY - datetime.timedelta(days=rng.randint(-2, 8))
        stem = f"{initials}{day:%m%d%y}"
    elif kind < 0.75:
        stem = initials + rng.choice(["0317", "ABCDEF", "1332" + "26", "0230" + "26", "12"])
    elif kind < 0.9:
        stem = rng.choice([" .", "a b", ".hidden", "two.dots", "x" * 12, "ab1215", "long0101game"])
    else:
        stem = "".join(rng.choice("ABC019 ~._-") for _ in range(rng.randint(1, 9)))
    name = stem + rng.choice([".GAM", ".gam", ".GaM", ".gam.", ".txt", ""])
    return "dot" if name in (".", "..") else name  # no folder's own names


def day_key_age(field):
    """The age in days of a name field, or None when it forms no date (expired)."""
    month, day, year = field[2:4], field[4:6], field[6:8]
    if not all(re.fullmatch(r"\d\d", f) for f in (month, day, year)):
        return None
    full = TODAY.year - 50 + (int(year) - (TODAY.year - 50)) % 100
    try:
        return (TODAY - datetime.date(full, int(month), int(day))).days
    except ValueError:
        return None


def model(host_names, list_lines):
    """What one run must do: the host files deleted, the list after, the deletion fields."""
    forms = {}
    for name in sorted(host_names):
        form = dos_form(name)
        if form and form.endswith(".GAM"):
            forms.setdefault(form, []).append(name)
    winners = sorted((names[0] if form not in names else form, form) for form, names in forms.items())
    deleted, fields, lines = [], [], list(list_lines)
    for host, form in winners:  # listing order: byte order of the host names
        if len(host.replace(".", "")) > len(form.replace(".", "")):
            continue  # a longer name that only its shortened form matches: no game
        name_field = field(form)
        age = day_key_age(name_field)
        if age is not None and age <= 3:
            continue
        deleted.append(host)
        fields.append(name_field)
        if len(forms[form]) > 1:
            continue  # a twin still answers to the name: its line stays for a later run
        dotted = name_field[:8] + "." + name_field[9:]
        for i, line in enumerate(lines):
            if line and dotted in line:
                lines[i] = ""
                break
    return deleted, [line for line in lines if line], fields


def soak(runs, seed=0):
    rng = random.Random(seed)
    failures = []
    for trial in range(runs):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="qs", dir="/tmp"))
        try:
            (folder / "games").mkdir()
            names = {random_name(rng) for _ in range(rng.randint(0, 25))}
            for name in names:
                (folder / "games" / name).write_text("game")
            listed = [n.upper() if rng.random() < 0.5 else f"{n} and more" for n in names
                      if rng.random() < 0.7]
            listed += ["", "notes"] if rng.random() < 0.5 else []
            rng.shuffle(listed)
            end = rng.choice(["\r\n", "\n"])
            (folder / "GAMES.LST").write_bytes("".join(line + end for line in listed).encode())
            (folder / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
            deleted, after, fields = model(names, listed)
            run = subprocess.run([str(QUORIN)], cwd=folder, stdin=subprocess.DEVNULL,
                                 capture_output=True, start_new_session=True, timeout=60)
            present = {p.name for p in (folder / "games").iterdir()}
            log = (folder / "QUORIN.LOG").read_bytes().decode().split("\r\n")[:-1]
            expected_log = ([f"Start Run {LOG_TIME}"] + [f"Deleting:{re.escape(f)}{LOG_TIME}"
                                                          for f in fields] + [f"End Run {LOG_TIME}"])
            problems = []
            if run.returncode != 0:
                problems.append(f"status {run.returncode}: {run.stdout[-120:]!r}")
            if sorted(names - present) != sorted(deleted):
                problems.append(f"deleted {sorted(names - present)}, expected {sorted(deleted)}")
            if (folder / "GAMES.LST").read_bytes().decode().split("\r\n")[:-1] != after:
                problems.append("the list is not the list without the deleted games' lines")
            if len(log) != len(expected_log) or not all(
                    re.fullmatch(p, line) for p, line in zip(expected_log, log)):
                problems.append(f"log {log}")
            failures += [f"run {trial} ({sorted(names)}): {p}" for p in problems]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--seed", type=int, default=0)
    arguments = parser.parse_args()
    failures = soak(arguments.runs, arguments.seed)
    for failure in failures:
        print(failure)
    print(f"{arguments.runs} runs over random folders: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    with own_lock_folder():
        sys.exit(main())
