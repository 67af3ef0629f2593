"""QUORIN against a shell pipeline and a minimal C program doing the same job.

    python3 bench/run.py [--sizes 1000 8000 32000] [--rounds 15] [--sync] [--lower]
                         [--instructions-at 8000] [--tmpfs]

Each size is a folder of N games (half older than three days) and a list of N
lines each naming one game among other words, with some blank lines. Every
round runs the programs in turn, each on a fresh copy, and checks that they
leave the same folder and the same list: quorin, the pipeline, the minimal
program, and the minimal program with -r ("required": also the system calls
that QUORIN's job needs beyond the bare work, a stat of every listed game and,
per deletion, a stat and the log line written out before the unlink). It
prints the medians, QUORIN's ratio to each (taken within rounds), and the peak
memory of quorin and of qcommand's listing; QUORIN's per-round ratios are
given as their median and their range. Where valgrind is installed it also
counts the instructions (callgrind) of quorin with its qcommand and of the
minimal program with -r at one size, a figure that the machine's load does
not move. --sync writes the copies out to the disk before each measured run
(files not only in the page cache); --lower names the host files in lower
case; --tmpfs runs on a tmpfs of its own (mounted as root, else /dev/shm),
where no disk hides the programs' own work. Last it prints the README's
table from the run it made.
"""

import argparse
import datetime
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
BIN = pathlib.Path(os.environ.get("QUORIN_BIN", HERE.parent / "build" / "bin"))


def make_scenario(root, games, lower):
    folder = root / f"S{games}"
    (folder / "games").mkdir(parents=True)
    today = datetime.date.today()
    rng = random.Random(games)
    names = set()
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    while len(names) < games:
        # Half expired (4 to 200 days old), half kept (up to 3 days old, or ahead).
        days = rng.randint(4, 200) if len(names) % 2 == 0 else rng.randint(-200, 3)
        initials = rng.choice(letters) + rng.choice(letters)
        names.add(f"{initials}{today - datetime.timedelta(days=days):%m%d%y}.GAM")
    lines = []
    most_lines = 32767  # a list holds at most this many lines, its empty ones counted
    for left, name in enumerate(sorted(names, key=lambda _: rng.random()), 1):
        (folder / "games" / (name.lower() if lower else name)).write_bytes(b"game")
        lines.append(f"{name} played by {rng.choice(['Ann', 'Bo', 'Cy'])} in room {rng.randint(1, 99)}")
        if rng.random() < 0.01 and len(lines) + (games - left) < most_lines:
            lines.append("")
    (folder / "GAMES.LST").write_bytes("".join(f"{line}\r\n" for line in lines).encode())
    (folder / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
    return folder


def fresh_copy(template, root, sync):
    copy = pathlib.Path(tempfile.mkdtemp(prefix="qb", dir=root))
    shutil.rmtree(copy)
    shutil.copytree(template, copy)
    if sync:
        subprocess.run(["sync"], check=True)
    return copy


def timed(command, cwd):
    """Seconds of the command."""
    started = time.perf_counter()
    result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        raise SystemExit(f"{command[0]} failed in {cwd}")
    return elapsed


def peak_megabytes(command, cwd):
    """Peak resident memory of the process itself, by GNU time (a run of its own)."""
    report = cwd / "peak.txt"
    subprocess.run(["/usr/bin/time", "-o", str(report), "-f", "%M", *command], cwd=cwd,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return int(report.read_text().split()[-1]) / 1024


def instructions(program, template, root):
    """The instructions a run executes, its child processes included (callgrind)."""
    folder = fresh_copy(template, root, False)
    try:
        command, cwd = program(folder)
        subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                        f"--callgrind-out-file={folder}/callgrind.%p", *command], cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        total = 0
        for record in folder.glob("callgrind.*"):
            for line in record.read_text().splitlines():
                if line.startswith("summary:"):
                    total += int(line.split()[1])
        return total
    finally:
        shutil.rmtree(folder)


def tmpfs_root():
    """A fresh folder on a tmpfs, and what removes it."""
    mounted = pathlib.Path(tempfile.mkdtemp(prefix="qbt", dir="/tmp"))
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1g,mode=0755", "tmpfs", str(mounted)],
                      stderr=subprocess.DEVNULL).returncode == 0:
        return mounted, lambda: (subprocess.run(["umount", str(mounted)]), mounted.rmdir())
    mounted.rmdir()
    shm = pathlib.Path("/dev/shm")
    kind = subprocess.run(["stat", "-f", "-c", "%T", str(shm)], capture_output=True, text=True)
    if kind.stdout.strip() != "tmpfs":
        raise SystemExit("--tmpfs: cannot mount a tmpfs (not root) and /dev/shm is none")
    folder = pathlib.Path(tempfile.mkdtemp(prefix="qb", dir=shm))
    return folder, lambda: shutil.rmtree(folder, ignore_errors=True)


def readme_table(rows):
    """The README's table of the run: one row a size."""
    lines = ["| games | quorin | pipeline | minimal | required | quorin / pipeline"
             " | quorin / minimal | quorin / required | quorin MB | qcommand MB |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for size, median, ratio, quorin_mb, qcommand_mb in rows:
        lines.append(f"| {size:,} | {median['quorin']:.3f} s | {median['pipeline']:.3f} s"
                     f" | {median['minimal']:.3f} s | {median['required']:.3f} s"
                     f" | {ratio['pipeline']:.2f} | {ratio['minimal']:.2f}"
                     f" | {ratio['required']:.2f} | {quorin_mb:.1f} | {qcommand_mb:.1f} |")
    return "\n".join(lines)


def outcome(folder):
    return (sorted(p.name.upper() for p in (folder / "games").iterdir()),
            (folder / "GAMES.LST").read_bytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 8000, 32000])
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--instructions-at", type=int, default=8000)
    parser.add_argument("--sync", action="store_true")
    parser.add_argument("--lower", action="store_true")
    parser.add_argument("--tmpfs", action="store_true")
    arguments = parser.parse_args()
    minimal = BIN / "bench-minimal"
    subprocess.run(["cc", "-O2", "-o", str(minimal), str(HERE / "minimal.c")], check=True)
    programs = {
        "quorin": lambda folder: ([str(BIN / "quorin")], folder),
        "pipeline": lambda folder: (["sh", str(HERE / "pipeline.sh"), str(folder)], folder),
        "minimal": lambda folder: ([str(minimal), str(folder)], folder),
        "required": lambda folder: ([str(minimal), "-r", str(folder)], folder),
    }
    if arguments.tmpfs:
        root, remove_root = tmpfs_root()
    else:
        root = pathlib.Path(tempfile.mkdtemp(prefix="qb", dir="/tmp"))
        remove_root = lambda: shutil.rmtree(root, ignore_errors=True)
    rows = []
    print(f"{'games':>6} {'quorin':>9} {'pipeline':>9} {'minimal':>9} {'required':>9}"
          f" {'q/pipe':>7} {'q/min':>6} {'q/req':>6} {'quorin MB':>9} {'qcommand MB':>11}")
    try:
        for size in arguments.sizes:
            template = make_scenario(root, size, arguments.lower)
            times = {name: [] for name in programs}
            ratios = {"pipeline": [], "minimal": [], "required": []}
            for round_number in range(arguments.rounds):
                results = {}
                order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
                for name in order:
                    folder = fresh_copy(template, root, arguments.sync)
                    command, cwd = programs[name](folder)
                    times[name].append(timed(command, cwd))
                    results[name] = outcome(folder)
                    shutil.rmtree(folder)
                if len({repr(result) for result in results.values()}) != 1:
                    raise SystemExit(f"the programs disagree at {size} games")
                for other in ratios:
                    ratios[other].append(times["quorin"][-1] / times[other][-1])
            measured = fresh_copy(template, root, False)
            qcommand_mb = peak_megabytes(
                [str(BIN / "qcommand"), "/C", "DIR GAMES\\*.GAM >GAMHLD.DIR"], measured)
            quorin_mb = peak_megabytes([str(BIN / "quorin")], measured)
            shutil.rmtree(measured)
            median = {name: statistics.median(values) for name, values in times.items()}
            ratio = {name: statistics.median(values) for name, values in ratios.items()}
            ranges = {name: (min(values), max(values)) for name, values in ratios.items()}
            print(f"{size:>6} {median['quorin']:>8.3f}s {median['pipeline']:>8.3f}s"
                  f" {median['minimal']:>8.3f}s {median['required']:>8.3f}s"
                  f" {ratio['pipeline']:>7.2f} {ratio['minimal']:>6.2f} {ratio['required']:>6.2f}"
                  f" {quorin_mb:>9.1f} {qcommand_mb:>11.1f}", flush=True)
            print(f"{'':>6} per-round ratios over {arguments.rounds} rounds:"
                  + "".join(f" q/{name[:4]} {low:.2f} to {high:.2f};"
                            for name, (low, high) in ranges.items()), flush=True)
            if size == arguments.instructions_at and shutil.which("valgrind"):
                counted = {name: instructions(programs[name], template, root)
                           for name in ("quorin", "required")}
                print(f"{'':>6} instructions: quorin with qcommand {counted['quorin'] / 1e6:.1f} M,"
                      f" minimal -r {counted['required'] / 1e6:.1f} M,"
                      f" ratio {counted['quorin'] / counted['required']:.2f}", flush=True)
            shutil.rmtree(template)
            rows.append((size, median, ratio, quorin_mb, qcommand_mb))
    finally:
        remove_root()
    where = "a tmpfs" if arguments.tmpfs else "the disk, synced" if arguments.sync else "files cached"
    print(f"\nThe README's table ({where}, {arguments.rounds} rounds):\n\n{readme_table(rows)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
