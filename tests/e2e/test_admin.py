"""quorin as an administrator meets it: arguments, the preview, the diagnostic
line that names the file, the man pages."""

import datetime
import json
import os
import pathlib
import pwd
import re
import shutil
import subprocess
import time
import unittest

from quorin_e2e import QCOMMAND, QUORIN, Folder, game_name


class Arguments(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)
        self.old = game_name("AA", 9)
        self.folder.write(f"games/{self.old}", "game")
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{self.old} Al\r\nnotes\r\n")

    def test_help_version_and_unknown_arguments_run_no_pass(self):
        before = self.folder.snapshot()
        for arguments, status, out, err in (
                (["--help"], 0, "Usage: quorin", ""), (["-h"], 0, "--dry-run", ""),
                (["--version"], 0, "quorin 0.9", ""),
                (["--frob"], 2, "", "quorin: unknown option '--frob'; try 'quorin --help'\n"),
                (["a", "b"], 2, "", "quorin: unexpected argument 'a'; try 'quorin --help'\n"),
                (["--age=x"], 2, "", "quorin: --age takes a whole number of days from 0 to "
                                     "32767, not 'x'; try 'quorin --help'\n")):
            result = self.folder.run(QUORIN, *arguments)
            self.assertEqual(result.returncode, status, arguments)
            self.assertIn(out, result.stdout.decode(), arguments)
            if status == 2:  # one line, that names the argument
                self.assertEqual(result.stderr.decode(), err, arguments)
            self.assertEqual(self.folder.snapshot(), before, arguments)
        for arguments, out in ((["--help"], "Usage: qcommand"), (["--version"], "qcommand 0.9")):
            result = self.folder.run(QCOMMAND, *arguments)
            self.assertEqual((result.returncode, out in result.stdout.decode()), (0, True))

    def test_the_preview_changes_nothing_and_shows_what_the_next_run_deletes(self):
        kept = game_name("BB", 1)
        self.folder.write(f"games/{kept}", "game")
        self.folder.write(f"games/{game_name('CC', 5)}", "game")
        self.folder.write("QUORIN.LOG", "earlier\r\n")
        before = self.folder.snapshot()
        result = self.folder.run(QUORIN, "--dry-run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.folder.snapshot(), before)
        lines = result.stdout.decode().splitlines()
        to_delete = sorted(line.split()[0] for line in lines[1:-1] if " delete " in line)
        self.assertIn(f"{self.old}  ", lines[1])
        self.assertIn(f"delete  line 1: {self.old} Al", lines[1])
        self.assertEqual(lines[-1], "3 games, 2 to delete, 1 list line to strike")
        run = self.folder.run()
        self.assertEqual(run.returncode, 0)
        deleted = [line[9:17] + "." + line[18:21]
                   for line in self.folder.lines("QUORIN.LOG") if line.startswith("Deleting:")]
        self.assertEqual(sorted(deleted), to_delete)

    def test_the_preview_while_a_run_is_at_work_says_so_at_once(self):
        self.folder.write(f"games/{game_name('BB', 9)}", "game")
        run = self.folder.start(command=["strace", "-o", "/dev/null", "-e",
                                         "inject=unlinkat:delay_enter=3000000:when=1", str(QUORIN)])
        self.addCleanup(run.stdout.close)
        self.addCleanup(run.wait)
        deadline = time.monotonic() + 20
        while self.folder.exists("QUORIN.PND") is False:  # the run holds the folder by then
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        for arguments in (["-n"], ["-n", "--json"]):
            started = time.monotonic()
            preview = self.folder.run(QUORIN, *arguments)
            self.assertLess(time.monotonic() - started, 2.5, "the preview waited for the run")
            self.assertEqual(preview.returncode, 1, arguments)
            self.assertIn(b"is held by another run: a run is at work there now", preview.stderr)
            self.assertNotIn(b"stopped run", preview.stdout)
        self.assertEqual(run.wait(timeout=60), 0)

    def test_a_date_field_that_holds_no_leading_number_gives_no_date(self):
        # "A1" is no year; "1B" is 1: 1 January of next year, never expired.
        next_year = datetime.date.today().year + 1
        no_year, new_year = "AB0319A1.GAM", f"AB1B01{next_year % 100:02}.GAM"
        for name in (no_year, new_year):
            self.folder.write(f"games/{name}", "game")
        preview = self.folder.run(QUORIN, "--dry-run").stdout.decode()
        self.assertIn(f"{no_year}  no date", preview)
        self.assertIn(f"{new_year}  01-01-{next_year}", preview)
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertFalse(self.folder.exists(f"games/{no_year}"))
        self.assertTrue(self.folder.exists(f"games/{new_year}"))

    def test_the_preview_predicts_the_run_over_random_folders(self):
        import random
        rng = random.Random(21)
        for trial in range(40):
            folder = Folder()
            try:
                names = sorted({f"{rng.choice('ABCDEFGH')}{rng.choice('ABCDEFGH')}" +
                                game_name("", rng.randint(0, 8))[:6] + ".GAM"
                                for _ in range(rng.randint(1, 8))})
                for name in names:
                    kind = rng.random()
                    if kind < 0.1:
                        (folder.path / "games" / name).mkdir(parents=True)  # a folder named like a game
                        continue
                    folder.write(f"games/{name}", "game")
                    if kind < 0.2:
                        (folder.path / "games" / name).chmod(0o444)
                    elif kind < 0.4:
                        folder.write(f"games/{name.lower()}", "twin")  # keeps the line
                    elif kind < 0.5:
                        folder.write(f"games/{name[:8]}9.GAM", "longer")  # shortened: no game
                if rng.random() < 0.2:
                    folder.write("games/AB%12345.GAM", "game")  # a field that ends a run (13)
                folder.configure()
                listed = [f"{n} line {i}" for i, n in enumerate(names + rng.sample(names, 2 if len(names) > 1 else 0))]
                folder.write("GAMES.LST", "".join(f"{line}\r\n" for line in listed))
                if rng.random() < 0.3:
                    # A run killed at one of its unlinks leaves strikes pending, or none.
                    subprocess.run(["strace", "-o", "/dev/null", "-e", "trace=unlinkat", "-e",
                                    f"inject=unlinkat:error=EIO:signal=SIGKILL:when={rng.randint(1, 3)}",
                                    str(QUORIN)], cwd=folder.path, stdin=subprocess.DEVNULL,
                                   capture_output=True, start_new_session=True, timeout=60)
                    listed = folder.lines("GAMES.LST")
                preview = folder.run(QUORIN, "--dry-run")
                lines = preview.stdout.decode().splitlines()[1:-1]
                predicted = [line.split()[0] for line in lines if "  delete  " in line]
                stops = [line.split()[0] for line in lines if "a run would stop here" in line]
                struck = {int(line.split("  line ")[1].split(":")[0]) for line in lines
                          if ("  delete  line " in line and "line kept" not in line)
                          or "  recovered  line " in line}
                before = {p.name for p in (folder.path / "games").iterdir()}
                run = folder.run()
                after = {p.name for p in (folder.path / "games").iterdir()}
                self.assertEqual(sorted(n.upper() for n in before - after), sorted(predicted),
                                 (trial, lines))
                self.assertEqual(run.returncode, 1 if stops else 0, (trial, lines))
                self.assertEqual(preview.returncode, run.returncode, (trial, lines))  # pre-flight
                kept = [line for number, line in enumerate(listed, 1) if number not in struck]
                self.assertEqual(folder.lines("GAMES.LST"), kept, (trial, lines))
            finally:
                for path in folder.path.rglob("*"):
                    path.chmod(0o755)
                folder.remove()

    def test_the_preview_is_refused_where_a_run_is(self):
        self.folder.path.chmod(0o777)
        preview, run = self.folder.run(QUORIN, "--dry-run"), self.folder.run()
        self.assertEqual((preview.returncode, run.returncode), (1, 1))
        self.assertIn(b"Path/File access error", preview.stdout)
        self.assertTrue(self.folder.exists(f"games/{self.old}"))

    def test_the_preview_ends_with_the_status_the_run_would_end_with(self):
        blocked = game_name("BB", 8)
        cases = [
            ((), None, 0),
            (("--max-delete=0",), None, 4),  # over the limit
            ((), "read-only", 1),  # a run stops at the game it cannot delete
            (("-k",), "read-only", 3),  # a run with -k skips it
        ]
        for arguments, trouble, status in cases:
            self.folder.games(self.old, blocked)
            self.folder.configure()
            self.folder.write("GAMES.LST", f"{self.old} Al\r\n{blocked} Bo\r\n")
            game = self.folder.path / "games" / blocked
            game.chmod(0o444 if trouble else 0o644)
            preview = self.folder.run(QUORIN, "-n", *arguments)
            self.assertEqual(preview.returncode, status, (arguments, trouble, preview.stdout))
            run = self.folder.run(QUORIN, *arguments)
            self.assertEqual(run.returncode, status, (arguments, trouble, run.stderr))
            if game.exists():
                game.chmod(0o644)

    def test_a_prefix_that_names_a_folder_of_games_speaks_up(self):
        for prefix, meant in [("GAMES", "GAMES\\"), (f"{self.folder.path}/games", None)]:
            self.folder.configure(prefix=prefix)
            meant = meant or prefix + "/"
            before = self.folder.snapshot()
            said = f"names a folder that holds .GAM files, and the run lists {prefix}*.GAM: " \
                   f"did you mean {meant} ".encode()
            preview = self.folder.run(QUORIN, "-n")
            self.assertIn(b"a run would warn: the game folder prefix " + prefix.encode(),
                          preview.stdout)
            self.assertIn(said, preview.stdout)
            run = self.folder.run()
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn(said, run.stderr)
            self.assertTrue(self.folder.exists(f"games/{self.old}"))  # the run as ever: none listed
            self.assertEqual(self.folder.read("GAMES.LST"), before[pathlib.Path("GAMES.LST")].decode())

    def test_minus_c_runs_as_if_started_in_the_folder(self):
        elsewhere = Folder()
        self.addCleanup(elsewhere.remove)
        run = lambda *arguments: self.folder.run(QUORIN, *arguments, cwd=elsewhere.path)
        preview = run("-C", str(self.folder.path), "-n")
        self.assertEqual(preview.returncode, 0, preview.stderr)
        self.assertIn(f"{self.old}  ", preview.stdout.decode())
        missing = run("-C", str(self.folder.path / "nowhere"))
        self.assertEqual(missing.returncode, 2)
        self.assertIn(b"cannot change to", missing.stderr)
        self.assertEqual(run("-C", str(self.folder.path)).returncode, 0)
        self.assertFalse(self.folder.exists(f"games/{self.old}"))
        self.assertEqual(list(elsewhere.path.iterdir()), [])
        self.folder.write(f"games/{self.old}", "game")
        for written in (["-nC", str(self.folder.path)], [f"--directory={self.folder.path}", "-n"]):
            as_written = run(*written)
            self.assertEqual(as_written.returncode, 0, (written, as_written.stderr))
            self.assertIn(f"{self.old}  ", as_written.stdout.decode(), written)

    def test_keep_going_skips_what_it_cannot_remove_and_says_so(self):
        first, last = game_name("AB", 9), game_name("ZZ", 9)
        folder_like, read_only, mismatch = game_name("CD", 9), game_name("EF", 9), "GH%12345.GAM"
        for name in (first, last, read_only, mismatch):
            self.folder.write(f"games/{name}", "game")
        (self.folder.path / "games" / read_only).chmod(0o444)
        (self.folder.path / "games" / folder_like).mkdir()
        names = [first, folder_like, read_only, mismatch, last]
        self.folder.write("GAMES.LST", "".join(f"{name} line\r\n" for name in names))
        preview = self.folder.run(QUORIN, "-k", "-n").stdout.decode()
        self.assertIn("6 games, 3 to delete, 2 list lines to strike, 3 to skip", preview)
        result = self.folder.run(QUORIN, "--keep-going")
        self.assertEqual(result.returncode, 3, result.stdout)
        skipped = result.stderr.decode().splitlines()
        self.assertEqual(len(skipped), 3, skipped)
        self.assertTrue(all(line.startswith("quorin: skipped: ") for line in skipped), skipped)
        self.assertIn("is read-only", skipped[1])
        self.assertIn("Type mismatch: the game GH%12345 GAM", skipped[2])
        self.assertFalse(self.folder.exists(f"games/{first}"))
        self.assertFalse(self.folder.exists(f"games/{last}"))
        self.assertEqual(self.folder.lines("GAMES.LST"),
                         [f"{name} line" for name in (folder_like, read_only, mismatch)])
        kinds = [line.split(" ")[0][:9] for line in self.folder.lines("QUORIN.LOG")]
        self.assertEqual(kinds, ["Start", "Deleting:", "Deleting:", "Skipping:", "Skipping:",
                                 "Skipping:", "Deleting:", "End"])

    def test_keep_going_past_an_unlink_that_fails_says_so_in_a_line_of_its_own(self):
        self.folder.write("GAMES.LST", f"{self.old} Al\r\n")
        result = subprocess.run(["strace", "-o", "/dev/null", "-e",
                                 "inject=unlinkat:error=EPERM:when=1", str(QUORIN), "-k"],
                                cwd=self.folder.path, stdin=subprocess.DEVNULL, capture_output=True,
                                start_new_session=True, timeout=60)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertTrue(self.folder.exists(f"games/{self.old}"))
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{self.old} Al"])
        kinds = [line.split(" ")[0][:9] for line in self.folder.lines("QUORIN.LOG")]
        self.assertEqual(kinds, ["Start", "Deleting:", "Skipping:", "End"])

    def test_keep_going_still_ends_a_run_whose_log_cannot_be_written(self):
        self.folder.write("GAMES.LST", f"{self.old} Al\r\n")
        log = str(self.folder.path / "QUORIN.LOG")
        result = subprocess.run(["strace", "-o", "/dev/null", "-P", log, "-e", "trace=write",
                                 "-e", "inject=write:error=EPERM:when=1", str(QUORIN), "-k"],
                                cwd=self.folder.path, stdin=subprocess.DEVNULL, capture_output=True,
                                start_new_session=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn(b"skipped", result.stderr)
        self.assertTrue(self.folder.exists(f"games/{self.old}"))

    def test_keep_going_deals_with_the_first_32767_games_and_names_the_rest(self):
        import datetime
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        today = datetime.date.today()
        dates = [f"{today + datetime.timedelta(days=k):%m%d%y}" for k in range(26)]  # kept
        names = [f"{a}{b}{date}.GAM" for date in dates for a in letters for b in letters]
        for name in names[:32769]:  # with the fixture's expired game: 32,770 in all
            (self.folder.path / "games" / name).touch()
        self.folder.write("GAMES.LST", "")
        stopped = self.folder.run()
        self.assertEqual(stopped.returncode, 1)
        self.assertIn(b"Overflow", stopped.stdout)
        self.assertIn(b"quorin: Overflow: the listing holds more than 32767 games", stopped.stderr)
        result = self.folder.run(QUORIN, "-k")
        self.assertEqual(result.returncode, 3, result.stdout)
        self.assertIn(b"quorin: skipped: 3 games past the first 32767", result.stderr)
        self.assertFalse(self.folder.exists(f"games/{self.old}"))  # among the first

    def test_a_list_past_32767_lines_is_named_with_its_limit(self):
        self.folder.write("GAMES.LST", "a line\r\n" * 32768)
        for arguments in ((), ("-n",), ("--check-list",)):
            stopped = self.folder.run(QUORIN, *arguments)
            self.assertEqual(stopped.returncode, 1, arguments)
            self.assertIn(b"quorin: Overflow: the list file GAMES.LST (", stopped.stderr, arguments)
            self.assertIn(b") holds more than 32767 lines, more than a list may have\n",
                          stopped.stderr, arguments)
        self.assertTrue(self.folder.exists(f"games/{self.old}"))
        self.assertEqual(self.folder.read("GAMES.LST"), "a line\r\n" * 32768)

    def test_a_blank_inside_a_name_is_a_name_character(self):
        inner, ambiguous = "AB 31791.GAM", [" B031791.GAM", "AB03179 .GAM", "AB031791. AM"]
        for name in [inner, *ambiguous]:
            self.folder.write(f"games/{name}", "game")
        self.folder.write("GAMES.LST", f"{inner} a blank inside\r\n")
        preview = self.folder.run(QUORIN, "-n").stdout.decode()
        self.assertIn(f"{inner}  03-17-1991", preview)
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertFalse(self.folder.exists(f"games/{inner}"))
        self.assertTrue(all(self.folder.exists(f"games/{name}") for name in ambiguous))
        self.assertEqual(self.folder.lines("GAMES.LST"), [])

    def test_the_preview_fails_as_a_run_would(self):
        os.remove(self.folder.path / "GAMES.LST")
        before = self.folder.snapshot()
        result = self.folder.run(QUORIN, "-n")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"File not found in module QUORIN", result.stdout)
        self.assertIn(b"quorin: File not found: GAMES.LST", result.stderr)
        self.assertEqual(self.folder.snapshot(), before)


class AdministratorsOptions(unittest.TestCase):
    """The options an administrator sets: the age, the deletion limit, the
    list check, the journal's priorities."""

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)
        self.folder.configure()

    def games_aged(self, *ages):
        """Game files of those ages, their names made from the clock."""
        names = [game_name(f"A{chr(65 + i)}", age) for i, age in enumerate(ages)]
        self.folder.games(*names)
        return names

    def test_verbose_tells_each_deletion_and_its_strike(self):
        struck, unlisted, twin, kept = self.games_aged(9, 8, 7, 1)
        self.folder.write(f"games/{twin.lower()}", "twin")
        self.folder.write("GAMES.LST", f"{struck} Al\r\n{twin} Bo\r\n{kept} Cy\r\n")
        result = self.folder.run(QUORIN, "-v")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(), [
            f"quorin: deleted {struck}, struck line 1: {struck} Al",
            f"quorin: deleted {unlisted}, no list line names it",
            f"quorin: deleted {twin}, its list line kept: another file answers to its name",
        ])
        # Under the journal each is an informational line; a run without -v says none.
        stream = self.folder.path.parent / f"{self.folder.path.name}.journal"
        self.addCleanup(stream.unlink, missing_ok=True)
        os.remove(self.folder.path / "games" / twin.lower())
        self.folder.games(struck)
        self.folder.write("GAMES.LST", f"{struck} Al\r\n")
        with open(stream, "wb") as journal:
            info = os.fstat(journal.fileno())
            env = {**os.environ, "JOURNAL_STREAM": f"{info.st_dev}:{info.st_ino}"}
            subprocess.run([str(QUORIN), "--verbose"], cwd=self.folder.path, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=journal,
                           timeout=60)
        self.assertEqual(stream.read_bytes(), f"<6>quorin: deleted {struck}, struck line 1: "
                         f"{struck} Al\n".encode())
        self.folder.games(struck)
        self.assertEqual(self.folder.run().stderr, b"")

    def test_max_delete_lets_a_run_delete_up_to_the_limit_and_above_it_nothing(self):
        for limit, ages, over in (("2", (9, 8, 7, 1), True), ("3", (9, 8, 7, 1), False),
                                  ("50%", (9, 8, 7, 1), True), ("75%", (9, 8, 7, 1), False),
                                  ("0", (1, 2), False), ("0%", (9,), True)):
            with self.subTest(limit=limit, ages=ages):
                shutil.rmtree(self.folder.path / "games", ignore_errors=True)
                (self.folder.path / "QUORIN.LOG").unlink(missing_ok=True)
                names = self.games_aged(*ages)
                self.folder.write("GAMES.LST", "".join(f"{n} line\n" for n in names))
                before = {p.name for p in (self.folder.path / "games").iterdir()}
                list_before = self.folder.read("GAMES.LST")
                preview = self.folder.run(QUORIN, "-n", f"--max-delete={limit}").stdout.decode()
                result = self.folder.run(QUORIN, f"--max-delete={limit}")
                log = self.folder.lines("QUORIN.LOG")
                expired = sum(age > 3 for age in ages)
                if over:
                    words = (f"{expired} of {len(ages)} games expired, more than --max-delete "
                             f"{limit} allows; none deleted")
                    self.assertEqual(result.returncode, 4, result.stderr)
                    self.assertEqual(result.stderr.decode(), f"quorin: {words}\n")
                    self.assertEqual({p.name for p in (self.folder.path / "games").iterdir()},
                                     before)
                    self.assertEqual(self.folder.read("GAMES.LST"), list_before)  # untouched
                    self.assertEqual([re.sub(r"\d.*", "", line) for line in log],
                                     ["Start Run ", "Over limit:", "End Run "])
                    self.assertTrue(log[1].startswith(f"Over limit:{words} "), log)
                    self.assertIn(f"a run deletes nothing: {words}", preview)
                    self.assertTrue(preview.endswith("; over --max-delete, a run deletes "
                                                     "nothing\n"), preview)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(len(before) - expired,
                                     len(list((self.folder.path / "games").iterdir())))
                    self.assertNotIn("deletes nothing", preview)

    def test_age_sets_the_days_past_which_a_game_expires(self):
        for age, kept in (("5", {0, 3, 5}), ("0", {0}), ("3", {0, 3})):
            with self.subTest(age=age):
                shutil.rmtree(self.folder.path / "games", ignore_errors=True)
                names = dict(zip((0, 3, 5, 6), self.games_aged(0, 3, 5, 6)))
                self.folder.write("GAMES.LST", "")
                result = self.folder.run(QUORIN, "--age", age)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual({p.name for p in (self.folder.path / "games").iterdir()},
                                 {names[days] for days in kept})
        deletions = [line for line in self.folder.lines("QUORIN.LOG") if "Deleting:" in line]
        self.assertRegex(deletions[0], r"^Deleting:A[A-D]\d{6} GAM\d\d:\d\d:\d\d \d\d-\d\d-\d{4}$")

    def test_check_list_reports_what_drifted_and_changes_nothing(self):
        listed, unlisted = self.games_aged(1, 2)
        self.folder.write("GAMES.LST", f"{listed} Al\r\nZZ010101.GAM gone\r\n")
        before = self.folder.snapshot()
        result = self.folder.run(QUORIN, "--check-list")
        self.assertEqual(result.returncode, 5, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), [
            "LIST LINES THAT NAME NO GAME IN THE FOLDER", "line 2: ZZ010101.GAM gone",
            "GAMES THAT NO LIST LINE NAMES", unlisted,
            "1 list line names no game, 1 game is not in the list"])
        self.assertEqual(self.folder.snapshot(), before)
        self.folder.write("GAMES.LST", f"{listed} Al\r\n{unlisted} Bo\r\n")
        agreed = self.folder.run(QUORIN, "--check-list")
        self.assertEqual((agreed.returncode, agreed.stdout.decode()),
                         (0, "0 list lines name no game, 0 games are not in the list\n"))

    def test_on_the_journal_each_line_on_standard_error_carries_its_priority(self):
        bad, good = self.games_aged(9, 9)
        (self.folder.path / "games" / bad).chmod(0o444)
        self.folder.write("GAMES.LST", "")
        stream = self.folder.path.parent / f"{self.folder.path.name}.journal"
        self.addCleanup(stream.unlink, missing_ok=True)

        def stderr_of(*arguments, journal=True):
            with open(stream, "wb") as journal_stream:
                info = os.fstat(journal_stream.fileno())
                env = {**os.environ, "JOURNAL_STREAM": f"{info.st_dev}:{info.st_ino}"}
                if not journal:
                    env["JOURNAL_STREAM"] = f"{info.st_dev}:{info.st_ino + 1}"
                subprocess.run([str(QUORIN), *arguments], cwd=self.folder.path, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=journal_stream, timeout=60)
            return stream.read_bytes()

        self.assertTrue(stderr_of("-k").startswith(b"<4>quorin: skipped: Path/File access error"))
        self.assertTrue(stderr_of().startswith(b"<3>quorin: Path/File access error"))
        self.assertEqual(stderr_of("--frob"), b"<3>quorin: unknown option '--frob'; "
                                              b"try 'quorin --help'\n")
        self.assertTrue(stderr_of(journal=False).startswith(b"quorin: Path/File access error"))


class JsonForm(unittest.TestCase):
    """--json: the preview and the list check as one document a script reads."""

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)
        self.folder.configure()

    def document(self, *arguments):
        result = self.folder.run(QUORIN, *arguments, "--json")
        document = json.loads(result.stdout)  # the whole of standard output, one document
        self.assertEqual(document["status"], result.returncode, document)
        return document, result

    def test_the_preview_gives_each_game_its_fate(self):
        old, kept, unlisted, twin, blocked, late = (game_name("AA", 9), game_name("BB", 1),
                                                    game_name("CC", 8), game_name("DD", 7),
                                                    game_name("EE", 6), game_name("FF", 5))
        self.folder.games(old, kept, unlisted, twin, blocked, late, "AB0319A1.GAM")
        self.folder.write(f"games/{twin.lower()}", "twin")
        (self.folder.path / "games" / blocked).chmod(0o444)
        self.folder.write("GAMES.LST", f"{old} Al\r\n{twin} Bo\r\n{blocked} Cy\r\n{late} Di\r\n")
        before = self.folder.snapshot()

        def dated(name, days):
            day = datetime.date.today() - datetime.timedelta(days=days)
            return {"game": name, "date": day.isoformat(), "age": days}

        first = [
            {**dated(old, 9), "fate": "delete", "line": 1, "text": f"{old} Al"},
            {"game": "AB0319A1.GAM", "date": None, "age": None, "fate": "delete", "line": None,
             "why": "not in the list"},
            {**dated(kept, 1), "fate": "keep"},
            {**dated(unlisted, 8), "fate": "delete", "line": None, "why": "not in the list"},
            {**dated(twin, 7), "fate": "delete", "line": None,
             "why": "another file answers to its name"},
        ]
        for arguments, last, totals in [
            ((), [{**dated(blocked, 6), "fate": "stop", "why": "Path/File access error"},
                  {"game": late, "fate": "not reached"}],
             {"games": 7, "deletions": 4, "strikes": 1, "recovered": 0, "skips": 0}),
            (("-k",), [{**dated(blocked, 6), "fate": "skip", "why": "Path/File access error"},
                       {**dated(late, 5), "fate": "delete", "line": 4, "text": f"{late} Di"}],
             {"games": 7, "deletions": 5, "strikes": 2, "recovered": 0, "skips": 1}),
        ]:
            document, result = self.document("-n", *arguments)
            self.assertEqual(document, {
                "command": "dry-run", "status": 3 if arguments else 1, "warnings": [],
                "over_limit": None, "recovered": [], "games": first + last, "totals": totals},
                arguments)
            self.assertEqual(result.stderr, b"")
        self.assertEqual(self.folder.snapshot(), before)
        (self.folder.path / "games" / blocked).chmod(0o644)

    def test_the_preview_tells_the_warnings_the_limit_and_a_stopped_runs_strikes(self):
        first, second = game_name("AA", 9), game_name("BB", 8)
        self.folder.games(first, second)
        self.folder.write("GAMES.LST", f"{first} Al\r\n{second} Bo\r\n")
        # A run killed at its second unlink leaves the first game's strike pending.
        subprocess.run(["strace", "-o", "/dev/null", "-e", "trace=unlinkat", "-e",
                        "inject=unlinkat:error=EIO:signal=SIGKILL:when=2", str(QUORIN)],
                       cwd=self.folder.path, stdin=subprocess.DEVNULL, capture_output=True,
                       start_new_session=True, timeout=60)
        self.assertTrue(self.folder.exists("QUORIN.PND"))
        self.folder.configure(prefix="GAMES")  # the folder, without its separator
        document, _ = self.document("-n", "--max-delete=0")
        self.assertEqual(document["status"], 0)  # GAMES*.GAM lists nothing
        self.assertEqual(len(document["warnings"]), 1)
        self.assertIn("names a folder that holds .GAM files", document["warnings"][0])
        self.assertEqual(document["recovered"], [{"game": first, "line": 1, "text": f"{first} Al"}])
        self.folder.configure()
        document, _ = self.document("-n", "--max-delete=0")
        self.assertEqual((document["status"], document["warnings"]), (4, []))
        self.assertIn("more than --max-delete 0 allows", document["over_limit"])
        self.assertEqual(document["games"], [{"game": second, "date": document["games"][0]["date"],
                                              "age": 8, "fate": "delete", "line": 2,
                                              "text": f"{second} Bo"}])
        self.assertEqual(document["totals"]["strikes"], 2)  # one recovered, one the pass's

    def test_the_json_preview_predicts_the_run(self):
        import random
        rng = random.Random(5)
        for trial in range(15):
            shutil.rmtree(self.folder.path / "games", ignore_errors=True)
            names = sorted({game_name(f"A{chr(65 + i)}", rng.randint(0, 8)) for i in range(6)})
            self.folder.games(*names)
            for name in rng.sample(names, 2):
                self.folder.write(f"games/{name.lower()}", "twin")
            listed = rng.sample(names, 4) + ["notes"]
            self.folder.write("GAMES.LST", "".join(f"{line} x\r\n" for line in listed))
            document, preview = self.document("-n")
            deleted = [game["game"] for game in document["games"] if game["fate"] == "delete"]
            struck = {game["line"] for game in document["games"] if game.get("line")}
            run = self.folder.run()
            left = {p.name for p in (self.folder.path / "games").iterdir()}
            self.assertEqual(sorted(deleted), sorted(set(names) - left), (trial, document))
            self.assertEqual(run.returncode, preview.returncode)
            self.assertEqual(self.folder.lines("GAMES.LST"),
                             [f"{line} x" for number, line in enumerate(listed, 1)
                              if number not in struck], (trial, document))

    def test_the_list_check_names_each_line_and_game_and_a_long_document_is_whole(self):
        games = [f"G{number:07d}.GAM" for number in range(3000)]
        self.folder.games(*games)
        self.folder.write("GAMES.LST", f"{games[0]} Al\r\nZZ010101.GAM gone\r\n\r\n")
        before = self.folder.snapshot()
        document, result = self.document("--check-list")
        self.assertGreater(len(result.stdout), 32767)  # longer than any one text
        self.assertTrue(document.pop("games_not_listed") == games[1:])
        self.assertEqual(document, {"command": "check-list", "status": 5, "lines_naming_no_game":
                                    [{"line": 2, "text": "ZZ010101.GAM gone"}]})
        self.assertEqual(self.folder.snapshot(), before)

    def test_the_document_is_ascii_and_gives_the_lines_text_back(self):
        self.folder.games(game_name("AA", 1))
        # An escape, a C1 control as UTF-8, a letter beyond ASCII, and a Latin-1 byte.
        line = "notes \x1b[2J \u009b31m \u00e9t\u00e9 caf".encode() + b"\xe9"
        self.folder.write("GAMES.LST", line + b"\r\n")
        document, result = self.document("--check-list")
        self.assertTrue(all(byte == 10 or 32 <= byte < 127 for byte in result.stdout),
                        result.stdout)
        self.assertEqual(document["lines_naming_no_game"],
                         [{"line": 1, "text": "notes \x1b[2J \u009b31m \u00e9t\u00e9 caf\ufffd"}])

    def test_a_refusal_is_a_document_too_and_the_run_takes_no_json(self):
        (self.folder.path / "QUORIN.CFG").unlink()
        for arguments in (("-n",), ("--check-list",)):
            document, result = self.document(*arguments)
            line = result.stderr.decode()
            self.assertEqual(document, {"command": "dry-run" if arguments == ("-n",) else "check-list",
                                        "status": 1,
                                        "error": {"number": 53, "text": line[len("quorin: "):-1]}})
            self.assertTrue(line.startswith("quorin: File not found: QUORIN.CFG"), line)
        for arguments in ((), ("--forget-pending",)):
            result = self.folder.run(QUORIN, *arguments, "--json")
            self.assertEqual((result.returncode, result.stderr), (2, b"quorin: --json goes with "
                             b"--dry-run or --check-list; try 'quorin --help'\n"))

    def test_a_document_that_cannot_be_written_fails(self):
        self.folder.games(game_name("AA", 9))
        self.folder.write("GAMES.LST", "")
        # EIO on the document's own write (under the sanitizers, not the first).
        trace = self.folder.path.parent / f"{self.folder.path.name}.trace"
        self.addCleanup(trace.unlink, missing_ok=True)
        subprocess.run(["strace", "-o", str(trace), "-e", "trace=write", str(QUORIN), "-n",
                        "--json"], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        writes = [call for call in trace.read_text().splitlines() if call.startswith("write(")]
        document = next(number for number, call in enumerate(writes, 1)
                        if call.startswith('write(1, "{'))
        eio = ["strace", "-o", "/dev/null", "-e", "trace=write", "-e",
               f"inject=write:error=EIO:when={document}"]
        for command, stdout, said in [([], "/dev/full", b"quorin: Disk full: standard output\n"),
                                      (eio, "/dev/null", b"quorin: Device fault: standard output\n")]:
            with open(stdout, "wb") as out:
                result = subprocess.run([*command, str(QUORIN), "-n", "--json"],
                                        cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual((result.returncode, result.stderr), (1, said), command)


class Diagnostics(unittest.TestCase):
    """Each failure a user can meet names its file on standard error, last."""

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def diagnostic(self, env=None):
        result = self.folder.run(env=env)
        self.assertEqual(result.returncode, 1, result.stdout)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        return lines[0].replace(str(self.folder.path), "HERE")

    def game_folder(self, *names):
        (self.folder.path / "games").mkdir(exist_ok=True)
        for name in names:
            self.folder.write(f"games/{name}", "game")

    def test_the_line_for_each_failure(self):
        old = game_name("AA", 9)
        cases = []

        def case(prepare, expected, env=None):
            cases.append((prepare, expected, env))

        case(lambda: None, "quorin: File not found: QUORIN.CFG (HERE/QUORIN.CFG)")
        case(lambda: self.folder.write("QUORIN.CFG", "GAMES\\\nGAMES.LST\n"),
             "quorin: Input past end of file: QUORIN.CFG (HERE/QUORIN.CFG) "
             "(its lines must end with CR LF)")
        case(lambda: (self.folder.write("QUORIN.CFG", "GAMES\\\r\n\r\n"), self.game_folder()),
             "quorin: Bad file name or number: the list file's path, line 2 of QUORIN.CFG, "
             "is empty")
        case(lambda: (self.folder.write("QUORIN.CFG", "GAMES\\\r\r\nGAMES.LST\r\r\n"),
                      self.game_folder()),
             "quorin: Bad file name or number: the list file's path, line 2 of QUORIN.CFG, "
             "is empty (line 1 ends with more than one CR, which reads as an empty line 2: "
             "end each line with one CR and its LF)")
        case(lambda: (self.folder.write("QUORIN.CFG", "GAMES\\\r\n\ufeffGAMES.LST\r\n"),
                      self.game_folder(), self.folder.write("GAMES.LST", "")),
             "quorin: File not found: \ufeffGAMES.LST (HERE/\ufeffGAMES.LST) "
             "(line 2 of QUORIN.CFG starts with a UTF-8 byte-order mark)")

        def a_date_field_that_ends_a_run():
            self.folder.configure()
            self.game_folder()
            self.folder.write("games/AB%12345.GAM", "game")
            self.folder.write("GAMES.LST", "")
        case(a_date_field_that_ends_a_run,
             "quorin: Type mismatch: the game AB%12345 GAM (HERE/games/AB%12345.GAM)")
        case(lambda: (self.folder.configure(), self.game_folder()),
             "quorin: File not found: GAMES.LST (HERE/GAMES.LST)")

        def read_only_list():
            self.folder.configure()
            self.game_folder()
            self.folder.write("GAMES.LST", "")
            (self.folder.path / "GAMES.LST").chmod(0o444)
        case(read_only_list,
             "quorin: Path/File access error: GAMES.LST (HERE/GAMES.LST) is read-only")

        def read_only_log():
            self.folder.write("QUORIN.LOG", "")
            (self.folder.path / "QUORIN.LOG").chmod(0o444)
        case(read_only_log,
             "quorin: Path/File access error: QUORIN.LOG (HERE/QUORIN.LOG) is read-only")

        def a_folder_named_like_a_game():
            self.folder.configure()
            self.game_folder()
            (self.folder.path / "games" / old).mkdir()
            self.folder.write("GAMES.LST", "")
        case(a_folder_named_like_a_game,
             f"quorin: File not found: GAMES\\{old} (HERE/games/{old}) is a folder")
        case(lambda: (self.folder.configure(), self.folder.write("GAMES.LST", "")),
             "quorin: Path not found: the game folder GAMES (HERE/GAMES)")
        case(lambda: (self.folder.configure(list_path="LI<ST.TXT"), self.game_folder()),
             "quorin: Bad file name: LI<ST.TXT")
        case(lambda: (self.folder.configure(), self.game_folder(), self.folder.write("GAMES.LST", "")),
             "quorin: Illegal function call: cannot start the command interpreter "
             "/nowhere/qcommand (No such file or directory)",
             {**os.environ, "COMSPEC": "/nowhere/qcommand"})
        for prepare, expected, env in cases:
            with self.subTest(expected=expected):
                for path in self.folder.path.iterdir():
                    if path.is_dir():
                        shutil.rmtree(path)
                    else:
                        path.unlink()
                prepare()
                self.assertEqual(self.diagnostic(env), expected)

    def test_a_working_folder_without_a_dos_name_is_named_with_the_way_out(self):
        work = self.folder.path / "my.games.d"
        work.mkdir()
        (work / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
        result = self.folder.run(cwd=work)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"quorin: Device unavailable: QUORIN.LOG cannot be reached: the working "
                      b"folder has no DOS name", result.stderr)
        self.assertIn(b"give absolute paths", result.stderr)

    def test_owners_are_named_by_name(self):
        if os.geteuid() != 0:
            self.skipTest("the folder is another user's")
        self.folder.configure()
        os.chown(self.folder.path / "QUORIN.CFG", 65534, 65534)
        result = self.folder.run()
        self.assertIn(b"its owner is user 65534 (nobody)", result.stderr)

    def test_a_working_folder_held_by_another_run(self):
        self.folder.write("QUORIN.CFG", "GAMES\\\r\nGAMES.LST\r\n")
        self.folder.write("GAMES.LST", "")
        self.game_folder()
        slow = self.folder.path / "SLOW.SH"
        slow.write_text(f"#!/bin/sh\nsleep 12\nexec {QCOMMAND} \"$@\"\n")
        slow.chmod(0o755)
        holder = subprocess.Popen([str(QUORIN)], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, start_new_session=True,
                                  env={**os.environ, "COMSPEC": str(slow)})
        self.addCleanup(holder.kill)
        time.sleep(0.3)
        self.assertEqual(self.diagnostic(), "quorin: Permission denied: the working folder . "
                                            "(HERE) is held by another run")


README = pathlib.Path(__file__).parents[2] / "README.md"


def readme_block_holding(text):
    """The README's indented command block that holds the text, its lines unindented."""
    blocks, block = [], []
    for line in README.read_text().splitlines() + [""]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            blocks.append(block)
            block = []
    return next("\n".join(b) for b in blocks if any(text in line for line in b))


class TheReadmesCommands(unittest.TestCase):
    """The README's recipes, run as it writes them."""

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def test_root_previews_and_runs_the_readmes_layout_as_the_games_user(self):
        if os.geteuid() != 0 or not shutil.which("runuser"):
            self.skipTest("root acts for the games user")
        games = pwd.getpwnam("games")
        self.folder.path.chmod(0o755)
        work = self.folder.path / "quorin"
        work.mkdir()
        (work / "QUORIN.CFG").write_bytes(f"{self.folder.path}/games/\r\n"
                                          f"{self.folder.path}/games/GAMES.LST\r\n".encode())
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.write("games/GAMES.LST", f"{old} Al\r\nkept\r\n")
        for path in [work, *work.iterdir(), self.folder.path / "games",
                     *(self.folder.path / "games").iterdir()]:
            os.chown(path, games.pw_uid, games.pw_gid)
        # Root's own run refuses the games user's folder, and says how to go on.
        refused = self.folder.run(QUORIN, "-n", "-C", str(work))
        self.assertEqual(refused.returncode, 1)
        self.assertIn(b"runuser -u games -- quorin", refused.stderr)
        # The README's commands, as it writes them (the folder its own).
        readme = (pathlib.Path(__file__).parents[2] / "README.md").read_text()
        for command in ["runuser -u games -- quorin -n -C /srv/quorin",
                        "runuser -u games -- quorin --max-delete=100% -C /srv/quorin"]:
            self.assertIn(command, readme)
            arguments = command.replace("/srv/quorin", str(work)).split()
            arguments[arguments.index("quorin")] = str(QUORIN)
            result = subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True,
                                    start_new_session=True, timeout=60)
            self.assertEqual(result.returncode, 0, (command, result.stderr))
        self.assertEqual(self.folder.lines("games/GAMES.LST"), ["kept"])

    def test_the_cr_lf_recipes_may_be_run_again(self):
        recipes = [re.search(r"`(sed -i [^`]*) QUORIN.CFG`", README.read_text()).group(1)]
        if shutil.which("man"):
            for page in ("quorin.8", "quorin.cfg.5"):
                shown = subprocess.run(["man", "-l", str(README.parent / "man" / page)],
                                       capture_output=True, env={**os.environ, "MANWIDTH": "200"},
                                       check=True).stdout.decode()
                recipes += re.findall(r"^\s*(sed -i .*?) QUORIN.CFG", shown, flags=re.M)
        self.assertGreaterEqual(len(recipes), 1)
        for recipe in recipes:
            with self.subTest(recipe):
                self.folder.write("games/" + game_name("AA", 9), "game")
                self.folder.write("GAMES.LST", f"{game_name('AA', 9)} Al\r\n")
                (self.folder.path / "QUORIN.CFG").write_text("GAMES\\\nGAMES.LST\n")  # an editor's
                for _ in range(2):
                    subprocess.run(f"{recipe} QUORIN.CFG", shell=True, cwd=self.folder.path,
                                   check=True)
                self.assertEqual(self.folder.run().returncode, 0)
                self.assertEqual(self.folder.lines("GAMES.LST"), [])

    def test_the_json_recipes_find_what_they_say(self):
        if not shutil.which("jq"):
            self.skipTest("no jq on this machine (apt-get install jq)")
        recipes = re.findall(r"^      (quorin .*--json \| jq .*)$", README.read_text(), flags=re.M)
        if shutil.which("man"):
            shown = subprocess.run(["man", "-l", str(README.parent / "man" / "quorin.8")],
                                   capture_output=True, env={**os.environ, "MANWIDTH": "200"},
                                   check=True).stdout.decode()
            recipes += re.findall(r"^\s*(quorin .*--json \| jq .*?)\s*$", shown, flags=re.M)
        self.assertGreaterEqual(len(recipes), 2)
        old, kept = game_name("AA", 9), game_name("BB", 1)
        self.folder.games(old, kept)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{kept} Bo\r\nnotes\r\n")
        env = {**os.environ, "PATH": f"{QUORIN.parent}:{os.environ['PATH']}"}
        expected = {"-n": f"{old}\n", "--check-list": "2: notes\n"}
        for recipe in recipes:
            with self.subTest(recipe):
                shown = subprocess.run(recipe, shell=True, cwd=self.folder.path, env=env,
                                       capture_output=True, check=True).stdout.decode()
                self.assertEqual(shown, expected[recipe.split()[1]])

    def test_a_skip_under_the_unit_is_found_by_the_readmes_journal_search(self):
        unit = (README.parent / "examples" / "systemd" / "quorin.service").read_text()
        command = re.search(r"^ExecStart=(.*)$", unit, flags=re.M).group(1)
        command = command.replace("%%", "%").split()  # as systemd reads the unit's specifiers
        successes = re.search(r"^SuccessExitStatus=(.*)$", unit, flags=re.M).group(1).split()
        search = readme_block_holding("journalctl -u quorin.service")
        pattern = re.search(r"--grep '([^']*)'", search).group(1)
        self.folder.configure()
        bad = game_name("AA", 9)
        for name in (bad, game_name("BB", 1), game_name("CC", 2)):  # one of three expired
            self.folder.write(f"games/{name}", "game")
        (self.folder.path / "games" / bad).chmod(0o444)
        self.folder.write("GAMES.LST", f"{bad} Al\r\n")
        result = self.folder.run(QUORIN, *command[1:])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(str(result.returncode), successes)  # the unit does not fail...
        journal = result.stderr.decode().splitlines()
        self.assertEqual(len([line for line in journal if re.search(pattern, line)]), 1, journal)

    def test_the_address_recipe_names_the_call_that_failed(self):
        report = self.folder.run().stdout.decode()  # no QUORIN.CFG
        address = re.search(r"at address ([0-9A-F]{4}:[0-9A-F]{4})", report).group(1)
        recipe = readme_block_holding("addr2line -e build/bin/quorin")
        recipe = re.sub(r"^addr=.*$", f"addr={address}", recipe, flags=re.M)
        recipe = recipe.replace("build/bin/quorin", str(QUORIN))
        line = subprocess.run(["bash", "-c", recipe], capture_output=True, check=True).stdout
        self.assertRegex(line.decode(), r"config\.cpp:\d+")


if __name__ == "__main__":
    unittest.main()
