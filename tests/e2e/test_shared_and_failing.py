"""quorin when a system call fails, when runs share their files, and when
the files are renamed under them: the list and the log lose nothing."""

import os
import pathlib
import shutil
import re
import subprocess
import threading
import time
import unittest

from quorin_e2e import QCOMMAND, QUORIN, Folder, game_name


class SharedAndFailing(unittest.TestCase):
    def setUp(self):
        if not shutil.which("strace"):
            self.skipTest("these tests make races and failures happen with strace")
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def run_traced(self, *options, record="/dev/null"):
        """A run of quorin under strace (its interpreter untraced)."""
        return subprocess.run(["strace", "-o", record, *options, str(QUORIN)],
                              cwd=self.folder.path, stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=60)

    def file_writes_of_a_run(self):
        """The numbers (from 1) of a run's writes that go to files in the folder."""
        record = self.folder.path / "WRITES.TXT"
        self.run_traced("-y", "-e", "trace=write", record=str(record))
        writes = [line for line in record.read_text().splitlines() if line.startswith("write(")]
        record.unlink()
        inside = r"write\(\d+<" + re.escape(f"{self.folder.path}/")
        return [n for n, line in enumerate(writes, 1) if re.match(inside, line)]

    def test_a_failed_call_while_the_list_is_replaced_leaves_the_old_list_whole(self):
        old = game_name("AA", 9)
        kept = [f"{game_name('BB', 1)} player {i:04d} of a long list" for i in range(1700)]
        listed = f"{old} gone\r\n" + "".join(f"{line}\r\n" for line in kept)  # over 64 KiB
        rewritten = "".join(f"{line}\r\n" for line in kept)
        self.folder.configure()
        self.folder.games(old)
        self.folder.write("GAMES.LST", listed)
        writes = self.file_writes_of_a_run()
        self.assertGreaterEqual(len(writes), 4)  # the log's two, and the new list's two blocks
        injections = [f"write:error={error}:when={n}" for n in writes for error in ("EIO", "ENOSPC")]
        injections += ["fsync:error=EIO", "linkat:error=EIO", "rename:error=EIO"]
        for inject in injections:
            self.folder.games(old)
            self.folder.write("GAMES.LST", listed)
            result = self.run_traced("-e", f"inject={inject}")
            text = self.folder.read("GAMES.LST")
            self.assertIn(text, (listed, rewritten), inject)
            if text == listed:  # the failure is told, never a good run
                self.assertEqual(result.returncode, 1, inject)
            leftovers = [p.name for p in self.folder.path.iterdir() if p.name.startswith(".")]
            self.assertEqual(leftovers, [], inject)

    def log_runs(self, name="QUORIN.LOG"):
        """The runs a log records, each as the kinds of its lines; a run's lines never interleave."""
        runs = []
        for line in self.folder.lines(name):
            kind = line.split(" ")[0][:9]
            if kind == "Start":
                runs.append([])
            self.assertTrue(runs, line)
            runs[-1].append(kind)
        return runs

    def test_two_first_runs_never_erase_each_others_lines(self):
        names = [game_name(f"A{chr(65 + i)}", 9) for i in range(5)]
        self.folder.games(*names)
        self.folder.configure()
        self.folder.write("GAMES.LST", "".join(f"{name}\r\n" for name in names))
        # One run is held back right before it makes the log that it found missing.
        log = str(self.folder.path / "QUORIN.LOG")
        held = subprocess.Popen(
            ["strace", "-o", "/dev/null", "-P", log, "-e", "trace=openat",
             "-e", "inject=openat:delay_enter=1500000:when=1", str(QUORIN)],
            cwd=self.folder.path, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            start_new_session=True)
        time.sleep(0.5)
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertEqual(held.wait(timeout=60), 0)
        runs = sorted(self.log_runs(), key=len)
        self.assertEqual(runs, [["Start", "End"], ["Start"] + ["Deleting:"] * 5 + ["End"]])
        self.assertEqual(self.folder.lines("GAMES.LST"), [])

    def test_a_lock_the_file_system_cannot_take_stops_the_run_before_any_change(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n")
        for error in ["ENOLCK", "EOPNOTSUPP"]:
            with self.subTest(error=error):
                result = self.run_traced("-e", f"inject=flock:error={error}")
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"cannot be locked", result.stderr)
                self.assertTrue(self.folder.exists(f"games/{old}"))
                self.assertFalse(self.folder.exists("QUORIN.LOG"))

    def test_a_log_cut_in_the_middle_of_a_line_takes_the_next_run_on_a_line_of_its_own(self):
        self.folder.configure()
        self.folder.games(game_name("BB", 1))
        self.folder.write("GAMES.LST", "")
        self.folder.write("QUORIN.LOG", "Start Run 10:00:00 12-20-2026\r\nDeleting:AB1219")
        self.assertEqual(self.folder.run().returncode, 0)
        lines = self.folder.lines("QUORIN.LOG")
        self.assertEqual(lines[:2], ["Start Run 10:00:00 12-20-2026", "Deleting:AB1219"])
        self.assertTrue(lines[2].startswith("Start Run "), lines)

    def test_the_interpreter_ends_when_the_program_that_started_it_ends(self):
        parent = subprocess.Popen(["sh", "-c", f"sleep 30 | {QCOMMAND}"], start_new_session=True)
        self.addCleanup(lambda: subprocess.run(["pkill", "-KILL", "-s", str(parent.pid)]))
        time.sleep(0.5)
        found = subprocess.run(["pgrep", "-s", str(parent.pid), "-x", "qcommand"],
                               capture_output=True, text=True).stdout.split()
        self.assertEqual(len(found), 1)
        parent.kill()
        parent.wait()
        deadline = time.monotonic() + 5
        while os.path.exists(f"/proc/{found[0]}") and time.monotonic() < deadline:
            with open(f"/proc/{found[0]}/stat") as stat:
                if stat.read().split(") ")[1].startswith("Z"):
                    break  # ended, waiting to be reaped
            time.sleep(0.05)
        else:
            self.assertFalse(os.path.exists(f"/proc/{found[0]}"), "qcommand outlived its parent")

    def test_an_interpreter_started_just_before_the_program_is_killed_ends_with_it(self):
        self.folder.games(game_name("AA", 9))
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        run = self.folder.start(self.folder.slow_interpreter(1))
        time.sleep(0.3)  # the interpreter started, not yet at its own first step
        run.kill()
        run.wait()
        time.sleep(1.5)  # past the time the interpreter would have begun its listing
        left = subprocess.run(["pgrep", "-s", str(run.pid), "-x", "qcommand"],
                              capture_output=True, text=True)
        self.assertEqual(left.stdout.split(), [])
        self.assertFalse(self.folder.exists("GAMHLD.DIR"))


    def test_two_configurations_sharing_a_list_take_turns(self):
        mine, theirs = game_name("AA", 9), game_name("BB", 9)
        kept = game_name("CC", 1)
        self.folder.write(f"ONE/GAMES/{mine}", "game")
        self.folder.write(f"TWO/GAMES/{theirs}", "game")
        self.folder.write(f"SHARED/{kept}", "game")
        self.folder.write("SHARED/GAMES.LST", f"{mine}\r\n{theirs}\r\n{kept}\r\n")
        for work in ("ONE", "TWO"):
            self.folder.write(f"{work}/QUORIN.CFG", f"GAMES\\\r\n{self.folder.path}/SHARED/GAMES.LST\r\n")
        first = self.start_held_in_its_deletion(self.folder.path / "ONE")
        second = self.folder.start(cwd=self.folder.path / "TWO")
        self.assertEqual(first.wait(timeout=60), 0)
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertEqual(self.folder.lines("SHARED/GAMES.LST"), [kept])  # no strike undone

    def test_two_working_folders_on_one_list_strike_each_line_once_whatever_is_killed(self):
        # A run of the first folder killed at each of its unlinks (the games,
        # its old list left beside the new one, its record), then a run of
        # the second folder, then the first folder's next run, with its
        # exchange forced to its fallback (no exchange) and not; a game server
        # appends all along.
        mine, theirs = [game_name("AA", 9), game_name("AB", 9)], game_name("BB", 9)
        lines = [f"{game} {which}" for which in ("first", "second") for game in mine + [theirs]]
        for work in ("ONE", "TWO"):
            self.folder.write(f"{work}/QUORIN.CFG", f"GAMES\\\r\n{self.folder.path}/SHARED/GAMES.LST\r\n")
        for fallback in (False, True):
            for n in range(1, 6):
                case = (n, fallback)
                shutil.rmtree(self.folder.path / "SHARED", ignore_errors=True)
                for work in ("ONE", "TWO"):
                    for name in ("QUORIN.PND", "QUORIN.LOG"):
                        (self.folder.path / work / name).unlink(missing_ok=True)
                for game in mine:
                    self.folder.write(f"ONE/GAMES/{game}", "game")
                self.folder.write(f"TWO/GAMES/{theirs}", "game")
                self.folder.write("SHARED/GAMES.LST", "".join(f"{line}\r\n" for line in lines))
                inject = ["-e", "inject=renameat2:error=EINVAL"] if fallback else []
                stop, appended = threading.Event(), []
                server = threading.Thread(target=self.append_all_along,
                                          args=(self.folder.path / "SHARED" / "GAMES.LST", stop,
                                                appended))
                server.start()
                killed = subprocess.run(
                    ["strace", "-o", "/dev/null", *inject, "-e",
                     f"inject=unlinkat:signal=SIGKILL:when={n}", str(QUORIN)],
                    cwd=self.folder.path / "ONE", stdin=subprocess.DEVNULL, capture_output=True,
                    start_new_session=True, timeout=60)
                second = self.folder.run(cwd=self.folder.path / "TWO")
                self.assertEqual(second.returncode, 0, (case, second.stderr))
                # The preview says what the first folder's next run finishes.
                preview = self.folder.run(QUORIN, "-n", cwd=self.folder.path / "ONE")
                result = self.folder.run(QUORIN, "-v", cwd=self.folder.path / "ONE")
                stop.set()
                server.join()
                self.assertEqual(result.returncode, 0, (case, result.stderr))
                self.assertEqual(preview.stdout.count(b"by a stopped run"),
                                 result.stderr.count(b"deleted by a stopped run"), case)
                # Each line once; a late line that the next run carries over
                # comes after those the server appended to the new list since.
                listed = self.folder.lines("SHARED/GAMES.LST")
                self.assertEqual(listed[:3], lines[3:], (case, killed.returncode))
                self.assertEqual(sorted(listed[3:]), sorted(appended), (case, killed.returncode))
                self.assertFalse(self.folder.exists("ONE/QUORIN.PND"), case)

    @staticmethod
    def append_all_along(path, stop, appended):
        """A game server's lines, one open and close each, until stopped."""
        while not stop.is_set():
            line = f"kept line {len(appended)}"
            with open(path, "ab") as listed:
                listed.write(f"{line}\r\n".encode())
            appended.append(line)
            time.sleep(0.002)

    def test_runs_of_two_hosts_on_one_working_folder_take_turns(self):
        # Each host has a lock folder of its own (its own /run/quorin), as two
        # hosts sharing the working folder over a network file system have.
        names = [game_name(f"A{chr(65 + i)}", 9) for i in range(5)]
        self.folder.games(*names)
        self.folder.configure()
        listed = [f"{name} {which}" for which in ("first", "second") for name in names]
        self.folder.write("GAMES.LST", "".join(f"{line}\r\n" for line in listed))
        hosts = []
        for host in ("ONE", "TWO"):
            (self.folder.path / host).mkdir(mode=0o700)
            hosts.append({**os.environ, "RUNTIME_DIRECTORY": str(self.folder.path / host)})
        stop, appended = threading.Event(), []  # a game server appends all along
        server = threading.Thread(target=self.append_all_along,
                                  args=(self.folder.path / "GAMES.LST", stop, appended))
        server.start()
        self.addCleanup(server.join)
        self.addCleanup(stop.set)
        first = subprocess.Popen(
            ["strace", "-o", "/dev/null", "-e", "inject=unlinkat:delay_enter=1500000:when=2",
             str(QUORIN)], cwd=self.folder.path, env=hosts[0], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        deadline = time.monotonic() + 20
        while all(self.folder.exists(f"games/{name}") for name in names):  # held at its second
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        preview = self.folder.run(QUORIN, "-n", env=hosts[1])
        self.assertEqual(preview.returncode, 1, preview.stdout)
        self.assertIn(b"is held by another run", preview.stderr)
        second = self.folder.run(env=hosts[1])
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(first.wait(timeout=60), 0, first.stderr.read())
        first.stdout.close()
        first.stderr.close()
        stop.set()
        server.join()
        after = self.folder.lines("GAMES.LST")
        self.assertEqual(after[:len(names)], listed[len(names):])  # each struck once
        self.assertEqual(sorted(after[len(names):]), sorted(appended))  # each appended line once
        self.assertEqual(self.log_runs(), [["Start"] + ["Deleting:"] * 5 + ["End"], ["Start", "End"]])

    def test_a_run_after_the_log_was_rotated_waits_for_the_run_before_it(self):
        names = [game_name(f"A{chr(65 + i)}", 9) for i in range(5)]
        self.folder.games(*names)
        self.folder.configure()
        self.folder.write("GAMES.LST", "".join(f"{name}\r\n" for name in names))
        first = self.folder.start(self.folder.slow_interpreter(1))
        time.sleep(0.3)
        os.rename(self.folder.path / "QUORIN.LOG", self.folder.path / "QUORIN.LOG.1")
        second = self.folder.start()
        self.assertEqual(first.wait(timeout=60), 0)
        self.assertEqual(second.wait(timeout=60), 0)
        runs = self.log_runs("QUORIN.LOG.1") + self.log_runs("QUORIN.LOG")
        self.assertEqual(runs, [["Start"] + ["Deleting:"] * 5 + ["End"], ["Start", "End"]])
        self.assertEqual(self.folder.lines("GAMES.LST"), [])

    def test_a_listing_that_failed_is_never_read_as_games(self):
        old = game_name("AA", 9)
        self.folder.write(f"GA;ES/{old}", "game")  # a folder name without a DOS form
        self.folder.configure(prefix="GA;ES\\")
        self.folder.write("GAMES.LST", f"{old}\r\n")
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Path not found", result.stdout)
        self.assertIn(b"the game folder GA;ES", result.stderr)
        self.assertEqual(self.log_runs(), [["Start"]])  # no "Deleting:Invalid path"
        self.assertEqual(self.folder.read("GAMES.LST"), f"{old}\r\n")

    def test_every_failed_call_of_the_listing_ends_the_run_before_any_deletion(self):
        names = [game_name(f"A{chr(65 + i)}", 9) for i in range(20)]
        self.folder.games(*names)
        self.folder.configure()
        self.folder.write("GAMES.LST", "".join(f"{name}\r\n" for name in names))
        games = self.folder.path / "games"
        script = self.folder.path / "TRACED.SH"
        env = {**os.environ, "COMSPEC": str(script)}
        for call, error, when in [("getdents64", "EIO", 1), ("getdents64", "EIO", 2),
                                  ("openat", "EMFILE", 1), ("openat", "ENOSPC", 1),
                                  ("newfstatat", "EIO", 3), ("newfstatat", "EIO", 5)]:
            with self.subTest(call=call, error=error, when=when):
                # The interpreter alone is traced: its calls in the game folder fail.
                script.write_text(f"#!/bin/sh\nexec strace -o /dev/null -P {games} -e trace={call} "
                                  f"-e inject={call}:error={error}:when={when} {QCOMMAND} \"$@\"\n")
                script.chmod(0o755)
                result = subprocess.run([str(QUORIN)], cwd=self.folder.path, env=env,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        start_new_session=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"the game folder", result.stderr)
                self.assertEqual(sorted(p.name for p in games.iterdir()), sorted(names))

    def test_a_listing_cut_short_by_a_full_disk_deletes_nothing(self):
        work = self.folder.path / "WORK"
        work.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k,mode=755", "tmpfs", str(work)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("a small tmpfs cannot be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", str(work)])
        names = [f"{chr(65 + i // 26 % 26)}{chr(65 + i % 26)}{game_name('', 9)}" for i in range(600)]
        self.folder.games(*names)
        self.folder.write("GAMES.LST", "".join(f"{name}\r\n" for name in names))
        (work / "QUORIN.CFG").write_bytes(f"{self.folder.path}/games/\r\n{self.folder.path}/GAMES.LST\r\n".encode())
        result = subprocess.run([str(QUORIN)], cwd=work, stdin=subprocess.DEVNULL,
                                capture_output=True, start_new_session=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(b"Disk full", result.stdout)
        self.assertIn(b"GAMHLD.DIR", result.stderr)
        self.assertEqual(sorted(p.name for p in (self.folder.path / "games").iterdir()), sorted(names))
        self.assertEqual(len(self.folder.lines("GAMES.LST")), 600)

    def test_only_regular_files_are_read_and_written_and_nothing_waits_for_ever(self):
        old = game_name("AA", 9)
        cases = [("GAMES.LST", "fifo"), ("QUORIN.CFG", "fifo"), ("GAMHLD.DIR", "fifo"),
                 ("GAMES.LST", "/dev/zero"), ("GAMES.LST", "/dev/urandom")]
        for name, kind in cases:
            for leftover in ("GAMES.LST", "QUORIN.CFG", "GAMHLD.DIR", "QUORIN.LOG"):
                (self.folder.path / leftover).unlink(missing_ok=True)
            self.folder.games(old)
            self.folder.configure()
            self.folder.write("GAMES.LST", f"{old}\r\n")
            (self.folder.path / name).unlink(missing_ok=True)
            if kind == "fifo":
                os.mkfifo(self.folder.path / name)
            else:
                os.symlink(kind, self.folder.path / name)
            result = subprocess.run([str(QUORIN)], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                    capture_output=True, start_new_session=True, timeout=20)
            self.assertEqual(result.returncode, 1, (name, kind))
            self.assertIn(b"Path/File access error", result.stdout, (name, kind))
            self.assertIn(name.encode(), result.stderr, (name, kind))
            self.assertTrue(self.folder.exists(f"games/{old}"), (name, kind))

    def start_held_in_its_deletion(self, cwd):
        """A run held back in its first deletion, between its load of the list and its rewrite,
        once it is there."""
        run = subprocess.Popen(
            ["strace", "-o", "/dev/null", "-e", "inject=unlinkat:delay_enter=1500000:when=1",
             str(QUORIN)], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)
        time.sleep(0.7)
        return run

    def held_run_over_a_list(self, old, kept, tail=""):
        """A run over an expired and a kept game, held in its deletion of the expired one."""
        self.folder.games(old, kept)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old} gone\r\n{kept} stays\r\n{tail}")
        return self.start_held_in_its_deletion(self.folder.path)

    def test_lines_appended_to_the_list_during_a_run_are_kept(self):
        old, kept, new = game_name("AA", 9), game_name("BB", 1), game_name("CC", 0)
        run = self.held_run_over_a_list(old, kept, tail="\x1a")
        with open(self.folder.path / "GAMES.LST", "ab") as listed:  # as a game server appends
            listed.write(f"{new} saved meanwhile\r\n".encode())
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{kept} stays", f"{new} saved meanwhile"])

    def test_a_list_changed_otherwise_during_a_run_is_kept_as_it_is_and_the_run_says_so(self):
        old, kept = game_name("AA", 9), game_name("BB", 1)
        run = self.held_run_over_a_list(old, kept)
        edited = f"{kept} stays, edited by hand\r\n"
        self.folder.write("GAMES.LST", edited)
        self.assertEqual(run.wait(timeout=60), 1)
        self.assertIn(b"Path/File access error", run.stdout.read())
        self.assertIn(b"GAMES.LST", run.stderr.read())
        self.assertEqual(self.folder.read("GAMES.LST"), edited)

    def test_lines_appended_between_the_exchanges_of_a_put_back_are_kept(self):
        # The list is changed while the run works (edited in place, or
        # replaced by another file); a writer appends to the new list in the
        # moment it stands in the list's place, before the run puts the
        # changed list back. Its lines go into the list where the list is the
        # file the run read, and otherwise stay in the run's own file, named.
        old, kept = game_name("AA", 9), game_name("BB", 1)
        for how in ("in place", "replaced"):
            self.setUp()  # a fresh folder: the failed run leaves its record
            self.folder.games(old, kept)
            self.folder.configure()
            self.folder.write("GAMES.LST", f"{old} gone\r\n{kept} stays\r\n")
            run = subprocess.Popen(
                ["strace", "-o", "/dev/null", "-e", "inject=unlinkat:delay_enter=700000:when=1",
                 "-e", "inject=renameat2:delay_enter=700000:when=2", str(QUORIN)],
                cwd=self.folder.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, start_new_session=True)
            time.sleep(0.4)
            edited = f"{kept} stays, edited {how}\r\n"
            if how == "in place":
                self.folder.write("GAMES.LST", edited)
            else:
                self.folder.write("OTHER.TMP", edited)
                os.rename(self.folder.path / "OTHER.TMP", self.folder.path / "GAMES.LST")
            changed = os.stat(self.folder.path / "GAMES.LST").st_ino
            deadline = time.monotonic() + 20
            while os.stat(self.folder.path / "GAMES.LST").st_ino == changed:  # the first exchange
                self.assertLess(time.monotonic(), deadline, how)
                time.sleep(0.005)
            with open(self.folder.path / "GAMES.LST", "ab") as writer:
                writer.write(b"appended between the exchanges\r\n")
            self.assertEqual(run.wait(timeout=60), 1, how)
            told = run.stderr.read().decode()
            run.stdout.close()
            run.stderr.close()
            self.assertIn("was changed by another program since it was read", told, how)
            if how == "in place":
                self.assertEqual(self.folder.read("GAMES.LST"),
                                 edited + "appended between the exchanges\r\n")
                continue
            self.assertEqual(self.folder.read("GAMES.LST"), edited)  # nothing written into it
            match = re.search(r"are kept in (\S+)", told)
            self.assertIsNotNone(match, told)
            self.assertIn(b"appended between the exchanges\r\n", pathlib.Path(match[1]).read_bytes())

    def start_held_in_its_rename(self):
        """A run over an expired and a kept game, held as it puts its new list in place."""
        old, kept = game_name("AA", 9), game_name("BB", 1)
        self.folder.games(old, kept)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old} gone\r\n{kept} stays\r\n")
        run = subprocess.Popen(
            ["strace", "-o", "/dev/null", "-e",
             "inject=rename,renameat,renameat2:delay_enter=1000000", str(QUORIN)],
            cwd=self.folder.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)
        time.sleep(0.5)
        return run, kept

    def test_a_writer_that_opened_the_list_before_the_rewrite_keeps_what_it_writes_after(self):
        run, kept = self.start_held_in_its_rename()
        new = game_name("CC", 0)
        with open(self.folder.path / "GAMES.LST", "ab") as listed:  # opened before the rename
            time.sleep(1.0)  # the new list is in place by now
            listed.write(f"{new} written late\r\n".encode())
            listed.flush()
            time.sleep(0.2)
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{kept} stays", f"{new} written late"])

    def test_a_list_replaced_by_another_program_as_the_run_renames_stays_as_it_wrote_it(self):
        run, kept = self.start_held_in_its_rename()
        edited = f"{kept} stays, edited by hand\r\n"
        self.folder.write("GAMES.NEW", edited)
        os.rename(self.folder.path / "GAMES.NEW", self.folder.path / "GAMES.LST")
        self.assertEqual(run.wait(timeout=60), 1)
        self.assertIn(b"Path/File access error", run.stdout.read())
        self.assertIn(b"GAMES.LST", run.stderr.read())
        self.assertEqual(self.folder.read("GAMES.LST"), edited)
        self.assertEqual([p.name for p in self.folder.path.iterdir() if p.name.startswith(".")], [])

    def test_the_log_grows_at_its_end_after_a_copytruncate_and_no_old_byte_stops_a_run(self):
        old, kept = game_name("AA", 9), game_name("BB", 1)
        run = self.held_run_over_a_list(old, kept)
        log = self.folder.path / "QUORIN.LOG"
        shutil.copy(log, self.folder.path / "QUORIN.LOG.1")  # as logrotate's copytruncate does
        os.truncate(log, 0)
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertNotIn("\0", self.folder.read("QUORIN.LOG"))
        self.assertTrue(self.folder.lines("QUORIN.LOG")[0].startswith("End Run "))
        # A hole of NULs and a line cut short stop no later run.
        self.folder.write("QUORIN.LOG", "Start Run 10:00:00 12-20-2026\r\n" + "\0" * 100_000
                          + "Deleting:AB1219")
        self.folder.games(old)
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertFalse(self.folder.exists(f"games/{old}"))

    def test_a_writer_that_honours_the_lists_lock_waits_for_the_run(self):
        old, kept, new = game_name("AA", 9), game_name("BB", 1), game_name("CC", 0)
        run = self.held_run_over_a_list(old, kept)
        writer = subprocess.Popen(["flock", "GAMES.LST", "sh", "-c",
                                   f"printf '{new} locked\\r\\n' >> GAMES.LST"],
                                  cwd=self.folder.path)
        time.sleep(0.2)
        self.assertIsNone(writer.poll())  # waiting for the run
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(writer.wait(timeout=60), 0)
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{kept} stays", f"{new} locked"])

    def test_a_writer_that_opens_the_old_list_while_its_late_lines_are_read_is_waited_for(self):
        import threading
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old} Al\r\nBB notes\r\n")
        # Which of the run's fcntl calls takes the read lease on the old list,
        # counted on a run of a copy of the folder.
        twin = self.folder.path.parent / (self.folder.path.name + "-twin")
        shutil.copytree(self.folder.path, twin, symlinks=True)
        self.addCleanup(shutil.rmtree, twin, True)
        record = twin / "FCNTL.TXT"
        subprocess.run(["strace", "-o", str(record), "-e", "trace=fcntl", str(QUORIN)], cwd=twin,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        calls = [line for line in record.read_text().splitlines() if line.startswith("fcntl(")]
        lease = next(i for i, line in enumerate(calls, 1) if "F_SETLEASE, F_RDLCK" in line)
        # The run holds the lease a while; a writer opens the old file then
        # (as one whose look-up came just before the exchange does) and waits
        # for the lease to go before it appends.
        old_list = os.stat(self.folder.path / "GAMES.LST")
        run = subprocess.Popen(["strace", "-o", "/dev/null", "-e", "trace=fcntl", "-e",
                                f"inject=fcntl:delay_exit=400000:when={lease}", str(QUORIN)],
                               cwd=self.folder.path, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
        appended = []

        def late_writer():
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and run.poll() is None:
                for pid in os.listdir("/proc"):
                    try:
                        if os.readlink(f"/proc/{pid}/exe") != str(QUORIN.resolve()):
                            continue
                        for fd in os.listdir(f"/proc/{pid}/fd"):
                            opened = f"/proc/{pid}/fd/{fd}"
                            # The old list, once the exchange gave it the new one's name.
                            if (os.stat(opened).st_ino == old_list.st_ino
                                    and ".GAMES.LST.quorin-new" in os.readlink(opened)):
                                time.sleep(0.1)  # well inside the 0.4 s the lease is held
                                with open(opened, "ab") as late:
                                    late.write(b"CC late line\r\n")
                                appended.append(opened)
                                return
                    except OSError:
                        continue
                time.sleep(0.005)

        writer = threading.Thread(target=late_writer)
        writer.start()
        self.assertEqual(run.wait(timeout=60), 0, run.stderr.read())
        writer.join()
        self.assertTrue(appended, "the old list was never seen open")
        self.assertEqual(self.folder.lines("GAMES.LST"), ["BB notes", "CC late line"])

    def killed_at_unlink_of(self, name):
        """A run killed as it is about to unlink the file of that name in a folder
        it holds (the file stays)."""
        result = self.run_traced("-P", name, "-e", "trace=unlinkat",
                                 "-e", "inject=unlinkat:error=EIO:signal=SIGKILL")
        self.assertEqual(result.returncode, -9, result.stderr)

    def test_the_next_run_finishes_exactly_the_strikes_a_stopped_run_left_pending(self):
        gone, stays = game_name("AA", 9), game_name("BB", 9)
        listed = [f"{gone} one", f"{stays} two", f"{gone} again", f"{stays} again"]

        def killed_in_its_pass():
            self.killed_at_unlink_of(stays)  # gone deleted, stays not yet

        def killed_with_its_new_list_in_place():
            self.killed_at_unlink_of("QUORIN.PND")

        def ended_with_an_error():
            (self.folder.path / "games" / stays).chmod(0o444)
            self.assertEqual(self.folder.run().returncode, 1)
            (self.folder.path / "games" / stays).chmod(0o644)

        def rotated_and_failed_once(stop):
            def then():
                stop()
                os.rename(self.folder.path / "QUORIN.LOG", self.folder.path / "QUORIN.LOG.1")
                os.rename(self.folder.path / "games", self.folder.path / "away")
                self.assertEqual(self.folder.run().returncode, 1)  # no game folder tonight
                os.rename(self.folder.path / "away", self.folder.path / "games")
            return then

        # Each first line of a game is struck once, whatever the run before did.
        for stop in [killed_in_its_pass, killed_with_its_new_list_in_place, ended_with_an_error,
                     rotated_and_failed_once(killed_in_its_pass),
                     rotated_and_failed_once(killed_with_its_new_list_in_place)]:
            with self.subTest(stop.__qualname__):
                for leftover in ["QUORIN.LOG", "QUORIN.LOG.1", "QUORIN.PND"]:
                    (self.folder.path / leftover).unlink(missing_ok=True)
                self.folder.games(gone, stays)
                self.folder.configure()
                self.folder.write("GAMES.LST", "".join(f"{line}\r\n" for line in listed))
                stop()
                self.assertEqual(self.folder.run().returncode, 0)
                self.assertEqual(self.folder.lines("GAMES.LST"), [f"{gone} again", f"{stays} again"])
                self.assertFalse(self.folder.exists("QUORIN.PND"))

    def test_the_preview_shows_the_strikes_a_stopped_run_left_pending_as_the_next_run_makes_them(self):
        gone, stays, young = game_name("AA", 9), game_name("BB", 9), game_name("CC", 1)
        self.folder.games(gone, stays, young)
        self.folder.configure()
        listed = [f"{gone} one", f"{stays} two", f"{gone} again", f"{young} three"]
        self.folder.write("GAMES.LST", "".join(f"{line}\r\n" for line in listed))
        self.killed_at_unlink_of(stays)  # gone deleted, its strike pending
        preview = self.folder.run(QUORIN, "--dry-run")
        self.assertEqual(preview.returncode, 0, preview.stdout)
        shown = preview.stdout.decode().splitlines()
        self.assertEqual(shown[1], f"{gone}  by a stopped run    recovered  line 1: {gone} one")
        self.assertIn(f"{stays}  ", shown[2])
        self.assertTrue(shown[2].endswith(f"delete  line 2: {stays} two"), shown)
        self.assertEqual(shown[-1], "2 games, 1 to delete, 2 list lines to strike (1 recovered)")
        self.assertTrue(self.folder.exists("QUORIN.PND"))  # the preview leaves it to the run
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{gone} again", f"{young} three"])


if __name__ == "__main__":
    unittest.main()
