"""quorin on real folders when things go wrong: errors mid-pass, odd lists,
overlapping runs, kills, full disks and hostile folders. Nothing may be lost
and nothing wrongly deleted."""

import os
import resource
import signal
import subprocess
import time
import unittest

from quorin_e2e import QCOMMAND, QUORIN, Folder, game_name

NOBODY = 65534


def as_nobody(*command):
    """The command run as another user: root's powers must not hide a refusal."""
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]


class NothingLost(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def test_an_error_after_deletions_still_strikes_the_deleted_games(self):
        first, blocked, directory = game_name("AA", 9), game_name("BB", 8), game_name("CC", 7)
        self.folder.games(first, blocked)
        (self.folder.path / "games" / blocked).chmod(0o444)  # read-only: 75
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{first} Al\r\n{blocked} Bo\r\n{directory} Cy\r\n")
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Path/File access error", result.stdout)
        self.assertFalse(self.folder.exists(f"games/{first}"))
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{blocked} Bo", f"{directory} Cy"])

        # A subdirectory named like a game stops the next run the same way.
        (self.folder.path / "games" / blocked).chmod(0o644)
        (self.folder.path / "games" / directory).mkdir()
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{directory} Cy"])

    def test_a_list_with_line_feeds_alone_keeps_the_lines_of_the_games_still_there(self):
        names = [game_name("AA", 9)] + [game_name(f"B{chr(65 + i % 26)}", 1) for i in range(199)]
        self.folder.games(*set(names))
        self.folder.configure()
        lines = [f"{name} player {i}" for i, name in enumerate(names)]
        self.folder.write("GAMES.LST", "\n".join(lines) + "\n")
        result = self.folder.run()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.folder.lines("GAMES.LST"), lines[1:])

    def test_the_list_keeps_its_bytes_and_a_second_run_keeps_the_first_runs_list(self):
        gone, kept = game_name("AA", 9), game_name("BB", 1)
        self.folder.games(gone, kept)
        self.folder.configure()
        cases = [
            # A Ctrl-Z inside a line is a byte of it; only those that end the file end the data.
            (f"{kept} Al\x1aice\r\n{gone} Bo\r\n{kept} after\r\n\x1a\x1a",
             f"{kept} Al\x1aice\r\n{kept} after\r\n"),
            # A line feed before CR LF: the CR is that line's end, not a line of its own.
            (f"{kept} a\n\r\n{gone} b\r\n{kept} c\r\n", f"{kept} a\r\n{kept} c\r\n"),
        ]
        for listed, rewritten in cases:
            self.folder.games(gone)
            self.folder.write("GAMES.LST", listed)
            self.assertEqual(self.folder.run().returncode, 0)
            self.assertEqual(self.folder.read("GAMES.LST"), rewritten, repr(listed))
            self.assertEqual(self.folder.run().returncode, 0)
            self.assertEqual(self.folder.read("GAMES.LST"), rewritten, repr(listed))


    def test_overlapping_runs_take_turns(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\nkeep\r\n")
        first = self.folder.start(self.folder.slow_interpreter(1))
        time.sleep(0.3)
        second = self.folder.start()
        self.assertEqual(first.wait(timeout=60), 0)
        self.assertEqual(second.wait(timeout=60), 0)
        kinds = [line.split(" ")[0][:9] for line in self.folder.lines("QUORIN.LOG")]
        self.assertEqual(kinds, ["Start", "Deleting:", "End", "Start", "End"])
        self.assertEqual(self.folder.lines("GAMES.LST"), ["keep"])

    def test_a_run_held_up_by_another_stops_before_it_changes_anything(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n")
        self.folder.write("QUORIN.LOG", "earlier\r\n")
        holder = self.folder.start(self.folder.slow_interpreter(12))  # holds its working folder meanwhile
        self.addCleanup(holder.kill)
        time.sleep(0.5)
        before = self.folder.read("QUORIN.LOG")
        started = time.monotonic()
        result = self.folder.run()
        self.assertGreaterEqual(time.monotonic() - started, 9)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Permission denied", result.stdout)
        self.assertIn(b"is held by another run", result.stderr)
        self.assertEqual(self.folder.read("QUORIN.LOG"), before)
        self.assertTrue(self.folder.exists(f"games/{old}"))
        self.assertEqual(self.folder.read("GAMES.LST"), f"{old}\r\n")

    def test_files_a_run_makes_under_a_loose_umask_stay_the_runners_to_write(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n")
        record = self.folder.path / "QUORIN.PND"
        seen = []
        tracer = ["strace", "-o", "/dev/null", "-e", "inject=unlinkat:delay_enter=300000:when=1"]
        run = subprocess.Popen([*tracer, str(QUORIN)], cwd=self.folder.path,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               preexec_fn=lambda: os.umask(0o002), start_new_session=True)
        deadline = time.monotonic() + 10
        while run.poll() is None and time.monotonic() < deadline:
            if record.exists():
                seen.append(record.stat().st_mode & 0o777)
            time.sleep(0.01)
        self.assertEqual(run.wait(), 0)
        self.assertEqual(set(seen), {0o600})  # the record, while it stood
        self.assertEqual((self.folder.path / "QUORIN.LOG").stat().st_mode & 0o777, 0o644)
        self.assertEqual(self.folder.run().returncode, 0)

    def test_a_read_only_log_stops_the_run_before_it_changes_anything(self):
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        self.folder.write("QUORIN.LOG", "earlier\r\n")
        (self.folder.path / "QUORIN.LOG").chmod(0o444)
        self.assertIn(b"Path/File access error", self.folder.run().stdout)
        self.assertEqual(self.folder.read("QUORIN.LOG"), "earlier\r\n")

    def share_with_nobody(self):
        for path in [self.folder.path, *self.folder.path.rglob("*")]:
            os.chown(path, NOBODY, NOBODY)
        self.folder.path.chmod(0o755)

    def run_as_nobody(self):
        return subprocess.run(as_nobody(str(QUORIN)), cwd=self.folder.path,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=60)

    def test_a_list_whose_folder_takes_no_new_file_stops_the_run_before_any_deletion(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure(list_path="LISTS\\GAMES.LST")
        self.folder.write("LISTS/GAMES.LST", f"{old}\r\n")
        self.share_with_nobody()
        os.chown(self.folder.path / "LISTS", 0, 0)  # the list itself stays nobody's
        result = self.run_as_nobody()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(b"Path/File access error", result.stdout)
        self.assertTrue(self.folder.exists(f"games/{old}"))
        self.assertEqual(self.folder.read("LISTS/GAMES.LST"), f"{old}\r\n")

    def test_a_list_whose_replacement_cannot_be_the_owners_stops_the_run_before_any_deletion(self):
        if os.geteuid() != 0:
            self.skipTest("the list is another user's")
        old = game_name("AA", 9)
        cases = [
            # root's own list in the runner's folder, which the runner may not write;
            (0, 0, 0o644, b"may not be written by the runner"),
            # root's list that the runner's group may write: its new content would be the runner's.
            (0, NOBODY, 0o664, b"cannot be replaced by a file that keeps its owner, group"),
        ]
        for owner, group, mode, why in cases:
            self.folder.games(old)
            self.folder.configure()
            self.folder.write("GAMES.LST", f"{old}\r\n")
            self.share_with_nobody()
            os.chown(self.folder.path / "GAMES.LST", owner, group)
            (self.folder.path / "GAMES.LST").chmod(mode)
            for arguments in [("-n",), ()]:
                result = subprocess.run(as_nobody(str(QUORIN), *arguments), cwd=self.folder.path,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        start_new_session=True, timeout=60)
                self.assertEqual(result.returncode, 1, (arguments, result.stderr))
                self.assertIn(why, result.stderr)
            self.assertTrue(self.folder.exists(f"games/{old}"))
            self.assertEqual(self.folder.read("GAMES.LST"), f"{old}\r\n")
            self.assertEqual((self.folder.path / "GAMES.LST").stat().st_uid, owner)

    def test_a_missing_or_unreadable_game_folder_stops_the_run_before_any_deletion(self):
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Path not found", result.stdout)
        self.assertEqual(len(self.folder.lines("QUORIN.LOG")), 1)

        self.folder.games(game_name("AA", 9))
        self.share_with_nobody()
        (self.folder.path / "games").chmod(0)
        self.addCleanup((self.folder.path / "games").chmod, 0o755)
        result = self.run_as_nobody()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(b"Path/File access error", result.stdout)
        self.assertEqual(result.stderr.decode(), "quorin: Path/File access error: the game folder "
                         f"GAMES ({self.folder.path}/games) cannot be read\n")
        self.assertEqual(len(self.folder.lines("QUORIN.LOG")), 2)  # two start lines, no more

    def test_a_deleted_working_folder_is_an_unreadable_current_directory(self):
        root_files = {name for name in ("QUORIN.CFG", "QUORIN.LOG") if os.path.exists("/" + name)}
        gone = self.folder.path / "gone"
        gone.mkdir()
        result = subprocess.run([str(QUORIN)], cwd=gone, preexec_fn=lambda: os.rmdir(gone),
                                stdin=subprocess.DEVNULL, capture_output=True,
                                start_new_session=True, timeout=60)
        for name in {"QUORIN.CFG", "QUORIN.LOG"} - root_files:
            if os.path.exists("/" + name):
                os.remove("/" + name)
                self.fail(f"the run wrote /{name}")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Device unavailable", result.stdout)

    def test_a_folder_anyone_may_write_is_refused_before_anything_is_written(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n")
        self.folder.path.chmod(0o777)
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Path/File access error", result.stdout)
        self.assertFalse(self.folder.exists("QUORIN.LOG"))
        self.assertTrue(self.folder.exists(f"games/{old}"))

        # Sticky is no better: anyone may still put a link at a name not yet
        # there (a rotated log) or a listing of their own in GAMHLD.DIR's place.
        self.folder.path.chmod(0o1777)
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"may be written by anyone: its mode is 1777", result.stderr)
        self.assertTrue(self.folder.exists(f"games/{old}"))

        # The list's folder is held to the same rule.
        self.folder.path.chmod(0o755)
        shared = self.folder.path / "SHARED"
        shared.mkdir()
        shared.chmod(0o1777)
        self.folder.write("SHARED/GAMES.LST", f"{old}\r\n")
        self.folder.configure(list_path="SHARED\\GAMES.LST")
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Path/File access error", result.stdout)
        self.assertTrue(self.folder.exists(f"games/{old}"))

    def test_the_listing_never_writes_through_a_link_planted_in_its_place(self):
        self.folder.write("victim.txt", "precious\n")
        os.symlink(self.folder.path / "victim.txt", self.folder.path / "GAMHLD.DIR")
        result = subprocess.run([str(QCOMMAND), "/C", "DIR *.* >GAMHLD.DIR"], cwd=self.folder.path,
                                capture_output=True, timeout=60)
        self.assertIn(b"File creation error", result.stdout)
        self.assertEqual(self.folder.read("victim.txt"), "precious\n")
        result = subprocess.run([str(QCOMMAND), "/C", "DIR *.* >>GAMHLD.DIR"],
                                cwd=self.folder.path, capture_output=True, timeout=60)
        self.assertIn("Volume", self.folder.read("victim.txt"))  # >> follows, as ever

    def test_signals_from_outside_neither_fault_nor_cut_a_run(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\nkeep\r\n")
        run = self.folder.start(self.folder.slow_interpreter(1))
        time.sleep(0.3)
        for _ in range(20):
            run.send_signal(signal.SIGFPE)  # no fault of the program's own
        run.send_signal(signal.SIGTERM)  # waits for the run's end
        self.assertEqual(run.wait(timeout=60), -signal.SIGTERM)
        kinds = [line.split(" ")[0][:9] for line in self.folder.lines("QUORIN.LOG")]
        self.assertEqual(kinds, ["Start", "Deleting:", "End"])
        self.assertEqual(self.folder.lines("GAMES.LST"), ["keep"])
        self.assertNotIn(b"Division by zero", run.stdout.read())

    def test_a_name_the_listing_shows_is_the_only_name_that_can_be_deleted(self):
        date = game_name("AA", 9)[2:8]
        awkward = [
            " .gam", ".gam", f".{date}.gam", f"ab{date} .gam", f"a b{date[:5]}.gam",  # blanks, dots
            f"ab{date}.gam.", f"cd{date}.", f"cd{date}",  # trailing dots
            f"ab{date[:4]}~1.gam",  # ~
            f"ef{date}.gam", f"EF{date}.GAM", f"Ef{date}.gAm",  # case twins
            f"gh{date}gamexyz", f"gh{date}.gamx", f"GH{date}.GAM",  # one 8.3 form
            f"ij{date}long.gam",  # no DOS form: two dots once cut
        ]
        self.folder.games(*awkward)
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        result = self.folder.run()
        self.assertEqual(result.returncode, 0, result.stdout)
        gone = [name for name in awkward if not self.folder.exists(f"games/{name}")]
        deleted = [line[9:21] for line in self.folder.lines("QUORIN.LOG")[1:-1]]
        # Every file that is gone is the one host name that its listed DOS form stands for.
        forms = {}
        for name in sorted(awkward):
            form = dos_form(name)
            if form and form.endswith(".GAM"):
                forms.setdefault(form, []).append(name)
        expected = [exact if exact in names else names[0]
                    for form, names in forms.items() for exact in [form]]
        self.assertEqual(sorted(gone), sorted(expected))
        self.assertEqual(sorted(deleted), sorted(field(dos_form(n)) for n in expected))

    def test_a_game_folder_swapped_for_a_link_mid_run_takes_no_deletion(self):
        old = [game_name("AA", 9), game_name("BB", 9)]
        self.folder.games(*old)
        for name in old:
            self.folder.write(f"other/{name}", "someone else's")
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        script = self.folder.path / "SWAP.SH"
        script.write_text(f"#!/bin/sh\n{QCOMMAND} \"$@\"\nmv games games.real\n"
                          "ln -s other games\n")
        script.chmod(0o755)
        result = subprocess.run([str(QUORIN)], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                capture_output=True, env={**os.environ, "COMSPEC": str(script)},
                                start_new_session=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stdout)
        for name in old:
            self.assertEqual(self.folder.read(f"other/{name}"), "someone else's")

    def run_with_file_size_limit(self, limit):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        return subprocess.run([str(QUORIN)], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                              capture_output=True, preexec_fn=limited, start_new_session=True,
                              timeout=60)

    def test_a_full_disk_while_the_log_is_written_keeps_every_earlier_line(self):
        names = [game_name(f"A{chr(65 + i)}", 9) for i in range(20)]
        self.folder.games(*names)
        self.folder.configure()
        self.folder.write("GAMES.LST", "".join(f"{name}\r\n" for name in names))
        earlier = "".join(f"an earlier line {i:04d}\r\n" for i in range(100))  # 2,200 bytes
        self.folder.write("QUORIN.LOG", earlier)
        result = self.run_with_file_size_limit(len(earlier) + 200)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Disk full", result.stdout)
        log = self.folder.read("QUORIN.LOG")
        self.assertTrue(log.startswith(earlier))
        self.assertTrue(log.endswith("\r\n"))  # no line torn at the end
        logged = [line[9:17] for line in log.split("\r\n") if line.startswith("Deleting:")]
        gone = [name for name in names if not self.folder.exists(f"games/{name}")]
        self.assertEqual([name[:8] for name in gone], logged)  # each gone game on record
        self.assertEqual(self.folder.lines("GAMES.LST"), [n for n in names if n not in gone])

    def test_a_full_disk_before_the_log_was_ever_written_names_the_file(self):
        self.folder.games(game_name("AA", 9))
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        result = self.run_with_file_size_limit(0)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"^quorin: Disk full: \S+ \(/")

    def test_a_full_disk_while_the_list_is_rewritten_leaves_the_list_as_it_was(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        listed = f"{old}\r\n" + "".join(f"another player {i:05d}\r\n" for i in range(1000))
        self.folder.write("GAMES.LST", listed)  # 23 kB
        result = self.run_with_file_size_limit(16384)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Disk full", result.stdout)
        self.assertEqual(self.folder.read("GAMES.LST"), listed)
        self.assertEqual([p.name for p in self.folder.path.iterdir() if p.name.startswith(".")], [])

    def half_a_line(self):
        """The list with a game's line, and a game server that holds it open to
        append, as a reader sees one whose line crosses a page of the file: half
        of the line is there, the rest a moment later."""
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old} Al\r\n")
        return os.open(self.folder.path / "GAMES.LST", os.O_WRONLY | os.O_APPEND)

    def test_a_line_half_written_when_the_run_reads_the_list_stays_whole(self):
        server = self.half_a_line()
        os.write(server, b"KE010127.GAM half")
        run = self.folder.start()
        time.sleep(0.5)  # the run has read the list by now
        os.write(server, b" and the rest\r\n")
        os.close(server)
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(self.folder.lines("GAMES.LST"), ["KE010127.GAM half and the rest"])

    def test_a_line_half_written_when_its_part_is_carried_over_stays_whole(self):
        # The half line comes after the run read the list and before it carries
        # over what was appended (the unlink held up); another line goes into
        # the new list after the exchange, before the rest of the half line.
        server = self.half_a_line()
        games = [game_name("AA", 9), game_name("BB", 9)]
        self.folder.games(*games)
        listed = os.stat(self.folder.path / "GAMES.LST").st_ino
        run = self.folder.start(command=["strace", "-o", "/dev/null", "-e",
                                         "inject=unlinkat:delay_exit=500000", str(QUORIN)])

        def wait_for(happened):
            deadline = time.monotonic() + 30
            while not happened():
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.005)

        # One game gone: the list was read; the other's unlink is held up.
        wait_for(lambda: not all(self.folder.exists(f"games/{game}") for game in games))
        os.write(server, b"KE010127.GAM half")
        wait_for(lambda: os.stat(self.folder.path / "GAMES.LST").st_ino != listed)  # the exchange
        with open(self.folder.path / "GAMES.LST", "ab") as other:
            other.write(b"another line\r\n")
        os.write(server, b" and the rest\r\n")
        os.close(server)
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(self.folder.lines("GAMES.LST"),
                         ["another line", "KE010127.GAM half and the rest"])

    def test_a_half_line_held_past_the_wait_is_carried_whole_and_the_run_waits_once(self):
        # The writer holds its half line for longer than the run waits: the
        # half goes into the new list as it stands, and its rest completes it.
        for when in ("before the run", "during the run"):
            server = self.half_a_line()
            command = [str(QUORIN)]
            if when == "before the run":
                os.write(server, b"writer's half")
            else:  # after the list was read: the run held in its unlink
                command = ["strace", "-o", "/dev/null", "-e",
                           "inject=unlinkat:delay_enter=300000:when=1", *command]
            started = time.monotonic()
            run = self.folder.start(command=command)
            if when == "during the run":
                time.sleep(0.1)
                os.write(server, b"writer's half")
            time.sleep(3)
            os.write(server, b" and the rest\r\n")
            os.close(server)
            self.assertEqual(run.wait(timeout=60), 0, when)
            run.stdout.close()
            self.assertEqual(self.folder.read("GAMES.LST"), "writer's half and the rest\r\n", when)
            self.assertLess(time.monotonic() - started, 6.5, when)  # one wait for the line, not two

    def test_runs_over_random_folders_follow_the_rules(self):
        import soak_test
        self.assertEqual(soak_test.soak(runs=60, seed=3), [])

    def test_programs_that_write_the_list_lose_nothing_to_back_to_back_runs(self):
        import writers_test
        self.assertEqual(writers_test.writers_trials(seconds=4), [])

    def test_kills_at_random_moments_lose_nothing(self):
        import kill_test
        failures = kill_test.kill_runs(kills=8, games=2000, seed=7)
        self.assertEqual(failures, [])


class RecordOfPendingStrikes(unittest.TestCase):
    """The record a run keeps of what it deleted and has not yet struck, at its edges."""

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)
        self.old = [game_name(f"A{i}", 8 + i) for i in range(1, 4)]
        for name in self.old:
            self.folder.write(f"games/{name}", "game")
        self.folder.configure()
        self.listed = [f"{name} player" for name in self.old] + ["keep"]
        self.folder.write("GAMES.LST", "".join(f"{line}\r\n" for line in self.listed))

    def traced(self, injection, *arguments):
        return subprocess.run(["strace", "-o", "/dev/null", "-e", injection, str(QUORIN), *arguments],
                              cwd=self.folder.path, stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=60)

    def record(self, prefix="GAMES\\", games=(), list_lines="GAMES.LST"):
        header = f"QUORIN pending strikes\r\nList 1 2 3 4 5 4\r\n{list_lines}\r\n{prefix}\r\n"
        self.folder.write("QUORIN.PND", header + "".join(f"Game {len(g)} {g}\r\n" for g in games))

    def assert_tidy(self):
        """Every game gone, every line of one struck, no record left."""
        self.assertEqual(sorted(os.listdir(self.folder.path / "games")), [])
        self.assertEqual(self.folder.lines("GAMES.LST"), ["keep"])
        self.assertFalse(self.folder.exists("QUORIN.PND"))

    def test_a_game_the_deletion_refuses_leaves_no_record_to_stop_later_runs(self):
        first = self.old[0]
        cases = [
            # A prefix with a blank at its end makes no game's name, then is mended.
            ("GAMES\\ ", lambda: self.folder.configure()),
            ("GAMES\\", lambda: (self.folder.path / "games" / first).chmod(0o644)),  # read-only
        ]
        for prefix, mend in cases:
            self.setUp()
            self.folder.configure(prefix=prefix)
            (self.folder.path / "games" / first).chmod(0o444)
            result = self.folder.run()
            self.assertEqual(result.returncode, 1, prefix)
            self.assertFalse(self.folder.exists("QUORIN.PND"), prefix)
            mend()
            (self.folder.path / "games" / first).chmod(0o644)
            preview = self.folder.run(QUORIN, "-n")
            self.assertEqual(preview.returncode, 0, preview.stderr)
            self.assertEqual(self.folder.run().returncode, 0, prefix)
            self.assert_tidy()

    def test_a_record_whose_games_all_remain_is_removed_with_nothing_struck(self):
        self.record(games=self.old[:2])
        self.assertEqual(self.folder.run(QUORIN, "--age=30").returncode, 0)
        self.assertFalse(self.folder.exists("QUORIN.PND"))
        self.assertEqual(self.folder.lines("GAMES.LST"), self.listed)

    def test_a_record_whose_game_folder_cannot_be_searched_says_the_way_out(self):
        self.record(prefix="GAMES\\ ", games=[self.old[0]])
        for arguments in [(), ("-n",)]:
            result = self.folder.run(QUORIN, *arguments)
            self.assertEqual(result.returncode, 1, arguments)
            self.assertIn(b"QUORIN.PND names it", result.stderr)
            self.assertIn(b"'quorin --forget-pending'", result.stderr)
        self.assertEqual(len(os.listdir(self.folder.path / "games")), 3)
        forgot = self.folder.run(QUORIN, "--forget-pending")
        self.assertEqual(forgot.returncode, 0, forgot.stderr)
        self.assertIn(f"  Game 12 {self.old[0]}".encode(), forgot.stdout)
        self.assertEqual(self.folder.run().returncode, 0)
        self.assert_tidy()

    def test_a_record_that_cannot_be_read_is_refused_with_the_way_out(self):
        whole = (f"QUORIN pending strikes\r\nList 1 2 3 4 5 4\r\nGAMES.LST\r\nGAMES\\\r\n"
                 f"Game 12 {self.old[0]}\r\n")
        cases = {
            "its first line is not its title": "garbage\r\n" + whole,
            "its first line is not its title ": whole.replace("\r\n", "\n"),
            "line 6 is neither": whole + "Gone 12 X\r\n",
            "line 5 is no game's line": whole.replace("Game 12", "Game 13"),
            "it is larger than any record": whole + "x" * 3_000_000,
        }
        for why, content in cases.items():
            self.folder.write("QUORIN.PND", content)
            for arguments in [(), ("-n",)]:
                result = self.folder.run(QUORIN, *arguments)
                self.assertEqual(result.returncode, 1, why)
                self.assertIn(b"QUORIN.PND", result.stderr, why)
                self.assertIn(why.strip().encode(), result.stderr, why)
                self.assertIn(b"'quorin --forget-pending'", result.stderr, why)
            self.assertEqual(len(os.listdir(self.folder.path / "games")), 3, why)
            self.assertEqual(self.folder.lines("GAMES.LST"), self.listed, why)

    def test_a_record_cut_short_before_its_first_deletion_is_removed_by_the_next_run(self):
        # A power cut before the record reached the disk: nothing was deleted
        # under it, and the next run goes on by itself.
        whole = (f"QUORIN pending strikes\r\nList 1 2 3 4 5 4\r\nGAMES.LST\r\nGAMES\\\r\n"
                 f"Game 12 {self.old[0]}\r\n")
        for why, content in {"empty": "", "zeros": "\0" * 4096, "a torn title": whole[:9],
                             "a torn header": whole[:40], "a header and zeros": whole[:60] + "\0" * 99,
                             }.items():
            self.setUp()
            self.folder.write("QUORIN.PND", content)
            preview = self.folder.run(QUORIN, "-n")
            self.assertEqual(preview.returncode, 0, why)
            self.assertNotIn(b"stopped run", preview.stdout, why)
            result = self.folder.run()
            self.assertEqual(result.returncode, 0, (why, result.stderr))
            self.assertIn(b"QUORIN.PND was cut short before its run deleted anything", result.stderr)
            self.assertEqual(self.folder.lines("GAMES.LST"), ["keep"], why)
            self.assertFalse(self.folder.exists("QUORIN.PND"), why)

    def test_a_record_that_is_no_regular_file_is_refused_naming_it(self):
        for kind, make in (("is a folder", os.mkdir), ("is not a regular file", os.mkfifo)):
            self.setUp()
            make(self.folder.path / "QUORIN.PND")
            for arguments in [(), ("-n",), ("--forget-pending",)]:
                result = self.folder.run(QUORIN, *arguments)
                self.assertEqual(result.returncode, 1, (kind, arguments))
                self.assertRegex(result.stderr, rb"^quorin: Path/File access error: QUORIN.PND \(.*\) "
                                 + kind.encode() + rb"; .*remove it by hand", (kind, arguments))
            self.assertEqual(len(os.listdir(self.folder.path / "games")), 3, kind)
            self.assertEqual(self.folder.lines("GAMES.LST"), self.listed, kind)
            (os.rmdir if kind == "is a folder" else os.unlink)(self.folder.path / "QUORIN.PND")
            self.assertEqual(self.folder.run().returncode, 0, kind)
            self.assert_tidy()

    def test_forgetting_a_record_loses_no_line_appended_to_the_old_list(self):
        # Killed as its record goes, after its exchange: the old list stands
        # beside the new one, where a writer that had it open appends a line.
        killed = self.traced("inject=unlinkat:signal=SIGKILL:when=4")  # 3 games, then the record
        self.assertEqual(killed.returncode, -9)
        old = self.folder.path / ".GAMES.LST.quorin-new"
        self.assertTrue(old.exists())
        with open(old, "ab") as writer:
            writer.write(b"a late line\r\n")
        forgot = self.folder.run(QUORIN, "--forget-pending")
        self.assertEqual(forgot.returncode, 0, forgot.stderr)
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertEqual(self.folder.lines("GAMES.LST"), ["keep", "a late line"])
        self.assertFalse(old.exists())

    def test_a_record_naming_a_game_twice_strikes_one_line(self):
        first = self.old[0]
        self.folder.write("GAMES.LST", f"{first} first\r\n{first} second\r\nkeep\r\n")
        # Killed before its second unlink, its record then given the first game twice.
        self.assertEqual(self.traced("inject=unlinkat:signal=SIGKILL:when=2").returncode, -9)
        with open(self.folder.path / "QUORIN.PND", "ab") as record:
            record.write(f"Game 12 {first}\r\n".encode())
        self.assertEqual(self.folder.run(QUORIN, "--age=30").returncode, 0)
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{first} second", "keep"])

    def test_a_list_changed_since_a_stopped_run_gets_that_runs_strikes(self):
        # Killed before its second unlink: the first game gone, its line not struck.
        killed = self.traced("inject=unlinkat:signal=SIGKILL:when=2")
        self.assertEqual(killed.returncode, -9)
        self.assertTrue(self.folder.exists("QUORIN.PND"))
        # Another program writes the list anew meanwhile, in another order.
        edited = ["edited first", self.listed[2], self.listed[0], "keep", self.listed[1]]
        self.folder.write("GAMES.TMP", "".join(f"{line}\r\n" for line in edited))
        os.replace(self.folder.path / "GAMES.TMP", self.folder.path / "GAMES.LST")
        preview = self.folder.run(QUORIN, "-n")
        self.assertIn(b"a run would warn: the list GAMES.LST was changed", preview.stdout)
        result = self.folder.run()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"GAMES.LST was changed since the run that left QUORIN.PND read it: "
                      b"1 strike was finished", result.stderr)
        self.assertEqual(self.folder.lines("GAMES.LST"), ["edited first", "keep"])
        self.assertFalse(self.folder.exists("QUORIN.PND"))

    def writes_of_a_run(self):
        trace = self.folder.path / "WRITES.TXT"
        subprocess.run(["strace", "-o", str(trace), "-e", "trace=write,pwrite64", str(QUORIN)],
                       cwd=self.folder.path, stdin=subprocess.DEVNULL, capture_output=True,
                       start_new_session=True, timeout=60)
        return len(trace.read_text().splitlines())

    def test_a_failed_write_at_any_point_is_finished_by_the_next_run(self):
        # Every write the run makes, failed in turn with a full disk: the run
        # that fails and the one after it leave the folder and the list tidy,
        # and a failed run never ends 0 with a line left unstruck.
        count = self.writes_of_a_run()
        self.assertGreater(count, 10)
        self.fail_in_turn(f"inject=write,pwrite64:error=ENOSPC:when={n}" for n in range(1, count + 1))

    def test_a_failed_sync_at_any_point_is_finished_by_the_next_run(self):
        self.fail_in_turn(f"inject=fsync:error={error}:when={n}"
                          for n in range(1, 9) for error in ("EIO", "ENOSPC"))

    def test_a_full_disk_while_the_record_is_made_names_the_record(self):
        for injection in ("inject=pwrite64:error=ENOSPC:when=1", "inject=linkat:error=ENOSPC:when=1",
                          "inject=fsync:error=ENOSPC:when=2"):
            self.setUp()
            failed = self.traced(injection)
            self.assertEqual(failed.returncode, 1, injection)
            self.assertIn(b"Disk full", failed.stdout, injection)
            self.assertRegex(failed.stderr, rb"^quorin: Disk full: QUORIN.PND \(", injection)
            self.assertEqual(len(os.listdir(self.folder.path / "games")), 3, injection)
            self.assertEqual(self.folder.lines("GAMES.LST"), self.listed, injection)
            self.assertFalse(self.folder.exists("QUORIN.PND"), injection)

    def test_a_game_folder_that_cannot_be_read_again_leaves_no_line_unstruck_in_silence(self):
        self.fail_in_turn(f"inject=getdents64:error=EIO:when={n}+" for n in range(1, 30))

    def fail_in_turn(self, injections):
        """Each injection in a run of its own: a run that ends 0 has struck its lines, and the
        run after it leaves everything tidy."""
        for injection in injections:
            self.setUp()
            failed = self.traced(injection)
            # (Under the sanitizers a failed call may be the sanitizer's own,
            # which then stops the program before it starts.)
            sanitizers = b"SanitizerTool: CHECK failed" in failed.stderr
            if failed.returncode == 0 and not sanitizers:
                self.assertEqual(self.folder.lines("GAMES.LST"), ["keep"], injection)
            again = self.folder.run()
            self.assertEqual(again.returncode, 0, (injection, again.stderr))
            self.assert_tidy()

    def test_a_line_appended_to_the_old_list_while_a_killed_run_exchanged_it_is_kept(self):
        # A game server has the list open to append: one line goes in while
        # the run deletes (carried over before the exchange), one just after
        # the exchange, when the run is killed: once with the server done,
        # once with it still holding the old list (the run waiting for it).
        for still_open in [False, True]:
            self.setUp()
            with open(self.folder.path / "GAMES.LST", "ab") as server:
                run = subprocess.Popen(
                    ["strace", "-o", "/dev/null", "-e", "inject=unlinkat:delay_enter=400000:when=1",
                     "-e", "inject=renameat2:delay_exit=800000", str(QUORIN)],
                    cwd=self.folder.path, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, start_new_session=True)
                for line, moment in [(b"early line", 0.2), (b"late line", 1.2)]:
                    time.sleep(moment - (0.2 if line == b"late line" else 0))
                    server.write(line + b"\r\n")
                    server.flush()
                if still_open:
                    time.sleep(0.3)  # the run waits for the server to close the old list
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
            expected = ["keep", "early line", "late line"]
            for _ in range(2):
                result = self.folder.run()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.folder.lines("GAMES.LST"), expected, still_open)
            self.assertEqual([name for name in os.listdir(self.folder.path) if name.startswith(".")],
                             [])

    def test_a_list_named_as_one_of_the_runs_own_files_is_refused_before_any_deletion(self):
        for named in ["QUORIN.LOG", ".\\QUORIN.LOG", "quorin.cfg", "GAMHLD.DIR", "QUORIN.PND",
                      f"{self.folder.path}/QUORIN.LOG"]:
            self.folder.configure(list_path=named)
            for arguments in [("-n",), ()]:
                result = self.folder.run(QUORIN, *arguments)
                self.assertEqual(result.returncode, 1, named)
                self.assertIn(b"is the run's own", result.stderr, (named, result.stderr))
            self.assertEqual(len(os.listdir(self.folder.path / "games")), 3, named)


def dos_form(host_name):
    """The DOS form of a host name, written here from the rules, apart from the code."""
    if not host_name or host_name.startswith(".") or any(c in host_name for c in '"+,:;<=>[]|*?\\/'):
        return None
    if any(ord(c) < 0x20 for c in host_name):
        return None
    base, dot, extension = host_name.upper().partition(".")
    if "." in extension:
        return None
    if not dot and len(base) > 8:
        base, extension, dot = base[:8], base[8:], "."
    form = base[:8] + ("." + extension[:3] if dot else "") if len(base) <= 8 else None
    if form is None:
        return None
    form = form.rstrip(".") if form.endswith(".") else form
    # A blank inside a base or an extension is a name character; one at the
    # start or end of either would be a name field's padding.
    base, _, extension = form.partition(".")
    padded = any(part and (part[0] == " " or part[-1] == " ") for part in (base, extension))
    return None if not base or padded else form


def field(form):
    base, _, extension = form.partition(".")
    return f"{base:<8} {extension:<3}"


if __name__ == "__main__":
    unittest.main()
