"""quorin run by root over folders that another user may write: nothing
outside the game folder is reached, and a hostile folder cannot mislead."""

import os
import pathlib
import shutil
import signal
import subprocess
import time
import unittest

from quorin_e2e import QCOMMAND, QUORIN, Folder, game_name

NOBODY = 65534


def as_nobody(*command):
    # (On the real clock: a clock shifted for the suite, as run-clock-ahead
    # shifts it, keeps state of root's that another user's command may not open.)
    return ["env", "-u", "LD_PRELOAD", "setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
            "--clear-groups", *command]


class RootSafety(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("these tests play root against another user")
        self.folder = Folder()
        self.addCleanup(self.folder.remove)
        self.folder.path.chmod(0o755)

    def test_a_lock_that_another_user_holds_neither_holds_up_nor_stops_a_root_run(self):
        old, kept = game_name("AA", 9), game_name("BB", 1)
        self.folder.games(old, kept)
        (self.folder.path / "lists").mkdir()
        self.folder.configure(list_path="LISTS\\GAMES.LST")
        self.folder.write("lists/GAMES.LST", f"{old}\r\n{kept}\r\n")
        self.folder.write("QUORIN.LOG", "")
        targets = [".", "QUORIN.LOG", "games", "lists", "lists/GAMES.LST"]
        holders = [subprocess.Popen(as_nobody("flock", target, "sleep", "60"), cwd=self.folder.path)
                   for target in targets]
        for holder in holders:
            self.addCleanup(holder.kill)
        time.sleep(0.5)
        self.assertTrue(all(holder.poll() is None for holder in holders))  # each holds its lock
        started = time.monotonic()
        result = self.folder.run()
        self.assertLess(time.monotonic() - started, 3)  # no wait beyond the list's moment
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(self.folder.exists(f"games/{old}"))
        self.assertEqual(self.folder.lines("lists/GAMES.LST"), [kept])

    def test_names_that_only_reach_a_game_name_by_being_shortened_are_no_games(self):
        old = game_name("AA", 9)
        strangers = ["README.game", "notes.gamma", "savegame.gambit"]
        self.folder.games(old, *strangers)
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        result = self.folder.run()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(p.name for p in (self.folder.path / "games").iterdir()),
                         sorted(strangers))
        logged = [line for line in self.folder.lines("QUORIN.LOG") if line.startswith("Deleting:")]
        self.assertEqual(len(logged), 1)

    def test_a_hard_link_of_another_user_is_never_written_through(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n")
        os.chown(self.folder.path, 0, NOBODY)
        self.folder.path.chmod(0o775)  # the game server's group may write here
        victim = self.folder.path / "victim.txt"
        victim.write_text("nobody's own\n")
        os.chown(victim, NOBODY, NOBODY)
        subprocess.run(as_nobody("ln", str(victim), str(self.folder.path / "GAMHLD.DIR")), check=True)
        result = self.folder.run()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(victim.read_text(), "nobody's own\n")
        self.assertTrue(self.folder.exists(f"games/{old}"))

    def test_a_file_renamed_into_the_lists_place_is_never_opened_for_writing(self):
        # The group renames a root-only file of the list's folder into the
        # list's place as the run puts its new list there: the run puts it
        # back, and never opens it to write, nor waits on it.
        if not shutil.which("strace"):
            self.skipTest("the swap is timed with strace")
        old = game_name("AA", 9)
        self.folder.games(old)
        lists = self.shared_lists_folder(f"{old}\r\nkept\r\n")
        secret = lists / "SECRET.TXT"
        secret.write_bytes(b"root's own\n")
        secret.chmod(0o600)
        trace = self.folder.path / "CALLS.TXT"
        run = subprocess.Popen(["strace", "-o", str(trace), "-e", "trace=openat,renameat2", "-e",
                                "inject=renameat2:delay_enter=600000:when=1", str(QUORIN)],
                               cwd=self.folder.path, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
        deadline = time.monotonic() + 20
        while self.folder.exists(f"games/{old}"):  # deleted: the exchange comes next
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        time.sleep(0.1)
        subprocess.run(as_nobody("mv", "-f", str(secret), str(lists / "GAMES.LST")), check=True)
        started = time.monotonic()
        told = run.communicate(timeout=60)[1]
        self.assertLess(time.monotonic() - started, 5, "the run waited on the file")
        self.assertEqual(run.returncode, 1, told)
        self.assertIn(b"was changed by another program since it was read", told)
        self.assertEqual((lists / "GAMES.LST").read_bytes(), b"root's own\n")
        calls = trace.read_text().splitlines()
        exchanged = next(i for i, line in enumerate(calls) if "RENAME_EXCHANGE" in line)
        self.assertEqual([line for line in calls[exchanged:] if "O_WRONLY" in line], [])

    def test_a_file_of_two_names_is_neither_read_nor_written(self):
        # A second link at the list's, the configuration's or the log's name
        # (made where protected_hardlinks is off, or before, or by root itself)
        # is refused before anything is read, whoever runs.
        old = game_name("AA", 9)
        secret = self.secret()
        for name, arguments in (("GAMES.LST", ("--check-list",)), ("GAMES.LST", ()),
                                ("GAMES.LST", ("-n",)), ("QUORIN.CFG", ()), ("QUORIN.LOG", ())):
            self.folder.games(old)
            self.folder.configure()
            self.folder.write("GAMES.LST", f"{old}\r\n")
            before = (self.folder.path / "QUORIN.CFG").read_bytes()
            if name == "QUORIN.CFG":
                secret.write_bytes(before)
            target = self.folder.path / name
            target.unlink(missing_ok=True)
            os.link(secret, target)
            result = self.folder.run(QUORIN, *arguments)
            self.assertEqual(result.returncode, 1, (name, arguments))
            self.assertIn(b"is a hard link (a file of 2 names", result.stderr, (name, arguments))
            self.assertNotIn(b"root's own", result.stdout + result.stderr, (name, arguments))
            self.assertIn(secret.read_bytes(), (b"root's own\n\nlines\n", before), name)
            self.assertEqual(secret.stat().st_nlink, 2, name)  # never renamed over
            self.assertTrue(self.folder.exists(f"games/{old}"), (name, arguments))
            target.unlink()
            secret.write_bytes(b"root's own\n\nlines\n")

    def test_control_bytes_never_reach_a_person_raw(self):
        old = game_name("AA", 9)
        hostile = b"A\x9b" + game_name("", 9).encode()[:6] + b".GAM"  # a C1 CSI in a game's name
        self.folder.games(old)
        (self.folder.path / "games" / os.fsdecode(hostile)).write_text("game")
        (self.folder.path / "games" / os.fsdecode(hostile)).chmod(0o444)  # the run stops there
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old} \x1b]52;c;SGVsbG8=\x07\r\n")  # OSC 52: the clipboard
        preview = self.folder.run(QUORIN, "--dry-run")
        self.assertNotIn(b"\x1b", preview.stdout)
        self.assertNotIn(b"\x9b", preview.stdout)
        self.assertIn(b"\\x1b]52;c;SGVsbG8=\\x07", preview.stdout)
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertNotIn(b"\x9b", result.stderr)
        self.assertIn(b"\\x9b", result.stderr)
        # The log keeps the bytes: its layout is fixed.
        self.assertIn(b"\x9b", (self.folder.path / "QUORIN.LOG").read_bytes())

    def test_root_never_starts_an_interpreter_that_another_user_may_change(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n")
        theirs = self.folder.path / "THEIRS"
        theirs.mkdir()
        script = f"#!/bin/sh\nexec {QCOMMAND} \"$@\"\n"
        cases = {"owned by another user": theirs / "OWNED.SH", "in their folder": theirs / "ROOTS.SH"}
        for why, program in cases.items():
            program.write_text(script)
            program.chmod(0o755)
        os.chown(cases["owned by another user"], NOBODY, NOBODY)
        os.chown(theirs, NOBODY, NOBODY)
        for why, program in cases.items():
            result = subprocess.run([str(QUORIN)], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                    capture_output=True, start_new_session=True, timeout=60,
                                    env={**os.environ, "COMSPEC": str(program)})
            self.assertEqual(result.returncode, 1, why)
            self.assertIn(b"Illegal function call", result.stdout, why)
            self.assertIn(str(program).encode(), result.stderr, why)
            self.assertTrue(self.folder.exists(f"games/{old}"), why)

    def secret(self):
        """A root-only file in a root-only folder."""
        vault = self.folder.path / "VAULT"
        shutil.rmtree(vault, ignore_errors=True)
        vault.mkdir(mode=0o700)
        secret = vault / "SECRET.TXT"
        secret.write_bytes(b"root's own\n\nlines\n")
        secret.chmod(0o640)
        return secret

    def shared_lists_folder(self, listed):
        """A folder for the list that the game server's group may write."""
        lists = self.folder.path / "lists"
        lists.mkdir()
        os.chown(lists, 0, NOBODY)
        lists.chmod(0o775)
        self.folder.configure(list_path="LISTS\\GAMES.LST")
        if listed is not None:
            self.folder.write("lists/GAMES.LST", listed)
        return lists

    def test_the_list_is_never_reached_through_another_users_link(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        secret = self.secret()
        lists = self.shared_lists_folder(None)
        subprocess.run(as_nobody("ln", "-s", str(secret), str(lists / "GAMES.LST")), check=True)
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Path/File access error", result.stdout)
        self.assertIn(b"GAMES.LST", result.stderr)
        self.assertEqual(secret.read_bytes(), b"root's own\n\nlines\n")
        self.assertTrue(self.folder.exists(f"games/{old}"))

        # An administrator's own link keeps working.
        (lists / "GAMES.LST").unlink()
        self.folder.write("REAL/REAL.LST", f"{old}\r\nkept\r\n")
        os.symlink(self.folder.path / "REAL" / "REAL.LST", lists / "GAMES.LST")
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertEqual(self.folder.lines("REAL/REAL.LST"), ["kept"])

    def test_only_root_or_the_runner_may_change_what_steers_a_run(self):
        old, rootdata = game_name("AA", 9), game_name("RO", 9)
        secret = self.secret()
        (self.folder.path / "rootonly").mkdir(mode=0o700)
        self.folder.write(f"rootonly/{rootdata}", "root's own")

        def group_writable_folder():
            os.chown(self.folder.path, 0, NOBODY)
            self.folder.path.chmod(0o775)  # the game server's group may write here

        def planted_configuration():
            group_writable_folder()
            self.folder.write("QUORIN.CFG", f"ROOTONLY\\\r\n{secret}\r\n")

        def sticky_folder():
            self.folder.path.chmod(0o1777)

        def theirs(name, mode=0o644):
            def make():
                os.chown(self.folder.path / name, NOBODY, NOBODY)
                (self.folder.path / name).chmod(mode)
            return make

        def group_writable(name):
            def make():
                os.chown(self.folder.path / name, 0, NOBODY)
                (self.folder.path / name).chmod(0o664)
            return make

        def pending_record():
            self.folder.write("QUORIN.PND", "QUORIN pending strikes\r\n")

        cases = [
            (group_writable_folder, "the working folder", "may be written by its group"),
            (planted_configuration, "the working folder", "may be written by its group"),
            (sticky_folder, "the working folder", "may be written by anyone"),
            (theirs("QUORIN.CFG"), "QUORIN.CFG", "is neither root's nor the runner's"),
            (group_writable("QUORIN.CFG"), "QUORIN.CFG", "may be written by its group"),
            (theirs("QUORIN.LOG"), "QUORIN.LOG", "is neither root's nor the runner's"),
            (group_writable("QUORIN.LOG"), "QUORIN.LOG", "may be written by its group"),
            (lambda: (pending_record(), theirs("QUORIN.PND", 0o600)()), "QUORIN.PND",
             "is neither root's nor the runner's"),
        ]
        for prepare, named, why in cases:
            with self.subTest(named=named, why=why):
                for leftover in ["QUORIN.PND", "QUORIN.LOG", "QUORIN.CFG"]:
                    (self.folder.path / leftover).unlink(missing_ok=True)
                os.chown(self.folder.path, 0, 0)
                self.folder.path.chmod(0o755)
                self.folder.games(old)
                self.folder.configure()
                self.folder.write("GAMES.LST", f"{old}\r\n")
                self.folder.write("QUORIN.LOG", "")
                prepare()
                log = self.folder.read("QUORIN.LOG")
                result = self.folder.run()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(named.encode(), result.stderr)
                self.assertIn(why.encode(), result.stderr)
                self.assertEqual(self.folder.read("QUORIN.LOG"), log)
                self.assertTrue(self.folder.exists(f"games/{old}"))
                self.assertTrue(self.folder.exists(f"rootonly/{rootdata}"))
                self.assertEqual(secret.read_bytes(), b"root's own\n\nlines\n")

    def test_minus_c_follows_only_a_link_of_root_or_the_runner(self):
        rootdata = game_name("RO", 9)
        (self.folder.path / "rootonly").mkdir(mode=0o700)
        self.folder.write(f"rootonly/{rootdata}", "root's own")
        shared = self.folder.path / "shared"  # the game server's group may write here
        shared.mkdir()
        os.chown(shared, 0, NOBODY)
        shared.chmod(0o775)
        theirs = self.folder.path / "theirs"
        theirs.mkdir()
        self.folder.write("theirs/QUORIN.CFG", "ROOTONLY\\\r\nTHEIRS\\GAMES.LST\r\n")
        self.folder.write("theirs/GAMES.LST", "")
        for path in [theirs, *theirs.iterdir()]:
            os.chown(path, NOBODY, NOBODY)
        subprocess.run(as_nobody("ln", "-s", str(theirs), str(shared / "wk")), check=True)
        result = subprocess.run([str(QUORIN), "-C", str(shared / "wk")], cwd="/",
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(b"neither root's nor the runner's", result.stderr)
        self.assertTrue(self.folder.exists(f"rootonly/{rootdata}"))

        # Root's own link to its own working folder is followed.
        own = self.folder.path / "own"
        own.mkdir()
        self.folder.write("own/QUORIN.CFG", "GAMES\\\r\nGAMES.LST\r\n")
        self.folder.write("own/GAMES.LST", "")
        (own / "games").mkdir()
        os.symlink(own, self.folder.path / "link")
        result = subprocess.run([str(QUORIN), "-C", str(self.folder.path / "link")], cwd="/",
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_folder_swapped_on_the_way_to_the_list_cannot_lead_its_rewrite_elsewhere(self):
        if not shutil.which("strace"):
            self.skipTest("the swap is timed with strace")
        old = game_name("AA", 9)
        cases = [
            # Swapped while the game is deleted, before the rewrite opens the
            # list: rewritten in the folder it was read from, never made anew
            # elsewhere.
            ("unlinkat", 1),
            # Swapped while the new list is named, after it was opened beside the list.
            ("linkat", 2),
        ]
        swapped = set()
        for call, linking in cases * 3:  # a case whose swap missed its moment is tried again
            if (call, linking) in swapped:
                continue
            self.folder.games(old)
            secret = self.secret()
            shared = self.folder.path / "shared"  # the game server's group may write here
            shutil.rmtree(shared, ignore_errors=True)
            (shared / "lists").mkdir(parents=True)
            os.chown(shared, 0, NOBODY)
            shared.chmod(0o775)
            self.folder.configure(list_path="SHARED\\LISTS\\GAMES.LST")
            self.folder.write("shared/lists/GAMES.LST", f"{old}\r\nkept\r\n")
            run = subprocess.Popen(["strace", "-o", "/dev/null", "-e",
                                    f"inject={call}:delay_enter=1500000:when={linking}",
                                    str(QUORIN)],
                                   cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, start_new_session=True)
            time.sleep(0.7)  # the file is made, not yet named
            subprocess.run(as_nobody("mv", str(shared / "lists"), str(shared / "old")), check=True)
            linked = subprocess.run(as_nobody("ln", "-s", str(secret.parent), str(shared / "lists")),
                                    capture_output=True)
            run.wait(timeout=60)
            if linked.returncode != 0:  # (under a heavy load, now and then)
                print(f"the swap at {call} missed its moment: {linked.stderr!r}")
                if self.folder.exists("QUORIN.PND"):
                    os.remove(self.folder.path / "QUORIN.PND")
                continue
            swapped.add((call, linking))
            self.assertEqual(sorted(p.name for p in secret.parent.iterdir()), ["SECRET.TXT"])
            self.assertEqual(secret.read_bytes(), b"root's own\n\nlines\n")
            self.assertEqual(self.folder.lines("shared/old/GAMES.LST"), ["kept"], linking)
            if self.folder.exists("QUORIN.PND"):
                os.remove(self.folder.path / "QUORIN.PND")
        self.assertEqual(swapped, set(cases))

    def shared_list(self, lines):
        """A fresh list folder that the game server's group (nobody's) may write, configured."""
        shared = self.folder.path / "shared"
        shutil.rmtree(shared, ignore_errors=True)
        shared.mkdir()
        os.chown(shared, 0, NOBODY)
        shared.chmod(0o775)
        self.folder.configure(list_path="SHARED\\GAMES.LST")
        self.folder.write("shared/GAMES.LST", lines)
        return shared

    def test_a_list_put_back_is_never_opened_by_its_name_again(self):
        if not shutil.which("strace"):
            self.skipTest("the swaps are timed with strace")
        old = game_name("AA", 9)
        secret = self.secret()
        for planted in ["fifo", "link"]:
            self.folder.games(old)
            shared = self.shared_list(f"{old}\r\nkept\r\n")
            # Held in the deletion, then in the put-back of the list another
            # program replaced meanwhile.
            opens = self.folder.path / "OPENS.TXT"
            run = subprocess.Popen(["strace", "-o", str(opens),
                                    "-e", "trace=open,openat,unlinkat,renameat2",
                                    "-e", "inject=unlinkat:delay_enter=500000:when=1",
                                    "-e", "inject=renameat2:delay_exit=1000000:when=2", str(QUORIN)],
                                   cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
            self.addCleanup(lambda: run.poll() is None and os.killpg(run.pid, signal.SIGKILL))
            time.sleep(0.2)
            edited = shared / "EDITED"
            subprocess.run(as_nobody("sh", "-c", f"printf 'edited\\r\\n' > {edited}"), check=True)
            subprocess.run(as_nobody("mv", str(edited), str(shared / "GAMES.LST")), check=True)
            time.sleep(0.8)  # put back, its exit held
            swapped = shared / "SWAP"
            make = ["mkfifo", str(swapped)] if planted == "fifo" else ["ln", "-s", str(secret),
                                                                       str(swapped)]
            subprocess.run(as_nobody(*make), check=True)
            subprocess.run(as_nobody("mv", "-T", str(swapped), str(shared / "GAMES.LST")), check=True)
            try:
                status = run.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.fail(f"the run hung on the {planted} planted at the list's name")
            told = run.stderr.read()
            self.assertEqual(status, 1, (planted, told))
            self.assertIn(b"was changed by another program since it was read", told)
            self.assertEqual(secret.read_bytes(), b"root's own\n\nlines\n")
            self.assertNotIn("SECRET.TXT", opens.read_text())  # not even without writing
            os.remove(self.folder.path / "QUORIN.PND")  # its strikes are another test's

    def test_a_working_folder_under_a_parent_the_group_may_write_is_refused_up_front(self):
        # The group swaps the working folder for a link to a root-only folder
        # at each call the run makes before it starts the interpreter: the
        # listing never lands there, and nothing is changed; a sticky parent,
        # where no one else can move the folder, is no such parent.
        if not shutil.which("strace"):
            self.skipTest("the swap is timed with strace")
        parent = self.folder.path / "PARENT"
        parent.mkdir()
        os.chown(parent, 0, NOBODY)
        vault = self.folder.path / "VAULT"
        vault.mkdir(mode=0o700)
        (vault / "GAMHLD.DIR").write_bytes(b"root's own\n")
        work = parent / "WORK"
        old = game_name("AA", 9)
        for point in ("clone:delay_enter=400000:when=1", "pipe2:delay_enter=400000:when=1",
                      "openat:delay_exit=400000:when=12", "close:delay_exit=400000:when=10",
                      None):
            parent.chmod(0o3775 if point is None else 0o2775)
            shutil.rmtree(parent / "MOVED", ignore_errors=True)
            work.mkdir()
            (work / "GAMES").mkdir()
            (work / "GAMES" / old).write_text("game")
            (work / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
            (work / "GAMES.LST").write_bytes(f"{old} x\r\nkeep\r\n".encode())
            tracer = ["strace", "-o", "/dev/null", "-e", f"inject={point}"] if point else []
            run = subprocess.Popen([*tracer, str(QUORIN)], cwd=work, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
            time.sleep(0.2)
            swapped = subprocess.run(as_nobody("mv", "-T", str(work), str(parent / "MOVED")))
            if swapped.returncode == 0:
                subprocess.run(as_nobody("ln", "-s", str(vault), str(work)), check=True)
            shown, told = run.communicate(timeout=60)
            self.assertEqual((vault / "GAMHLD.DIR").read_bytes(), b"root's own\n", point)
            self.assertEqual(sorted(os.listdir(vault)), ["GAMHLD.DIR"], point)
            if point is None:  # sticky: the folder stays, and the run is its own
                self.assertNotEqual(swapped.returncode, 0)
                self.assertEqual(run.returncode, 0, told)
                self.assertEqual((work / "GAMES.LST").read_bytes(), b"keep\r\n")
                shutil.rmtree(work)
                continue
            self.assertEqual(run.returncode, 1, (point, told))
            self.assertIn(b"is under " + str(parent).encode() + b", which its group or other users "
                          b"may write (mode 2775, not sticky)", told, point)
            self.assertTrue((parent / "MOVED" / "GAMES" / old).exists(), point)
            work.unlink()

    def test_a_list_swapped_for_a_link_after_its_check_is_never_read(self):
        if not shutil.which("strace"):
            self.skipTest("the swap is timed with strace")
        old = game_name("AA", 9)
        secret = self.secret()
        for arguments in [("--check-list",), ()]:
            self.folder.games(old)
            shared = self.shared_list(f"{old} listed\r\n")
            self.folder.write("QUORIN.LOG", "")  # the run below opens the same files
            # The open right after the check that the list is no other user's link, held.
            opens = self.folder.path / "OPENS.TXT"
            subprocess.run(["strace", "-o", str(opens), "-e", "trace=openat", str(QUORIN),
                            *arguments], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
            # (Counted among the openat calls alone: a signal's line is no call.)
            calls = [line for line in opens.read_text().splitlines() if line.startswith("openat(")]
            check = next(i for i, line in enumerate(calls, 1)
                         if '"GAMES.LST"' in line and "O_NOFOLLOW" in line)
            self.folder.games(old)
            self.folder.write("shared/GAMES.LST", f"{old} listed\r\n")
            run = subprocess.Popen(["strace", "-o", "/dev/null", "-e",
                                    f"inject=openat:delay_enter=600000:when={check + 1}",
                                    str(QUORIN), *arguments],
                                   cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
            time.sleep(0.3)
            link = shared / "LINK"
            subprocess.run(as_nobody("ln", "-s", str(secret), str(link)), check=True)
            subprocess.run(as_nobody("mv", "-T", str(link), str(shared / "GAMES.LST")), check=True)
            shown, told = run.communicate(timeout=60)
            self.assertNotIn(b"root's own", shown + told, arguments)
            self.assertEqual(secret.read_bytes(), b"root's own\n\nlines\n")
            self.assertTrue(self.folder.exists(f"games/{old}"), arguments)  # no list, no deletion
            if self.folder.exists("QUORIN.PND"):
                os.remove(self.folder.path / "QUORIN.PND")

    def test_a_working_folder_under_a_parent_others_may_write_changes_nothing_anywhere(self):
        # Refused before anything is written, whatever is swapped meanwhile:
        # neither the working folder nor the other user's is touched.
        if not shutil.which("strace"):
            self.skipTest("the swap is timed with strace")
        old = game_name("AA", 9)
        parent = self.folder.path / "srv"  # a parent the game server's group may write
        work = parent / "quorin"
        for folder in (work / "games", parent / "theirs" / "games"):
            folder.mkdir(parents=True)
        os.chown(parent, 0, NOBODY)
        parent.chmod(0o775)
        for place in (work, parent / "theirs"):
            (place / "games" / old).write_text("game")
            (place / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
            (place / "GAMES.LST").write_bytes(f"{old}\r\nkept\r\n".encode())
        for path in [parent / "theirs", *(parent / "theirs").rglob("*")]:
            os.chown(path, NOBODY, NOBODY)
        theirs_before = sorted(p.name for p in (parent / "theirs").rglob("*"))
        run = subprocess.Popen(["strace", "-o", "/dev/null",
                                "-e", "inject=openat:delay_enter=400000:when=3", str(QUORIN)],
                               cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
        time.sleep(0.2)
        subprocess.run(as_nobody("mv", str(work), str(parent / "real")), check=True)
        subprocess.run(as_nobody("mv", str(parent / "theirs"), str(work)), check=True)
        told = run.communicate(timeout=60)[1]
        real = parent / "real"
        self.assertEqual(run.returncode, 1, told)
        self.assertIn(b"which its group or other users may write (mode 0775, not sticky)", told)
        self.assertEqual((real / "GAMES.LST").read_bytes(), f"{old}\r\nkept\r\n".encode())
        self.assertTrue((real / "games" / old).exists())
        self.assertFalse((real / "QUORIN.LOG").exists())
        self.assertEqual(sorted(p.name for p in work.rglob("*")), theirs_before)
        self.assertEqual((work / "GAMES.LST").read_bytes(), f"{old}\r\nkept\r\n".encode())

    def test_the_runs_locks_go_to_the_runtime_folder_they_are_given(self):
        self.folder.configure()
        self.folder.write("GAMES.LST", "")
        (self.folder.path / "games").mkdir()
        machine = pathlib.Path("/run/quorin")
        before = sorted(os.listdir(machine)) if machine.exists() else []
        # The working folder's lock, named by its device and inode (an earlier
        # test's folder of the same inode may have left one: it goes first).
        work = os.stat(self.folder.path)
        lock = pathlib.Path(os.environ["RUNTIME_DIRECTORY"]) / \
            f".quorin-{work.st_dev:x}-{work.st_ino:x}.lock"
        lock.unlink(missing_ok=True)
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertEqual(sorted(os.listdir(machine)) if machine.exists() else [], before)
        self.assertTrue(lock.is_file(), sorted(os.listdir(lock.parent)))

    def test_a_folder_planted_at_the_replacements_name_takes_no_list_hostage(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        lists = self.shared_lists_folder(f"{old}\r\nkept\r\n")
        subprocess.run(as_nobody("mkdir", str(lists / ".GAMES.LST.quorin-new")), check=True)
        result = self.folder.run()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.folder.lines("lists/GAMES.LST"), ["kept"])
        self.assertEqual([p.name for p in lists.iterdir() if p.name.startswith(".")],
                         [".GAMES.LST.quorin-new"])  # theirs, left as it was

    def test_the_game_folders_path_is_followed_only_through_trusted_links(self):
        vault = self.folder.path / "VAULT"
        shutil.rmtree(vault, ignore_errors=True)
        vault.mkdir(mode=0o700)
        (vault / "ROOTDATA.GAM").write_text("root's")  # no date: expired on every day
        theirs = self.folder.path / "THEIRS"
        theirs.mkdir()
        os.chown(theirs, NOBODY, NOBODY)
        self.folder.configure(prefix=f"{theirs}/GAMES/")
        self.folder.write("GAMES.LST", "")
        cases = {
            "their link to root's folder": lambda: subprocess.run(
                as_nobody("ln", "-s", str(vault), str(theirs / "GAMES")), check=True),
            # A link of root's, moved by them into their folder, leads into root's.
            "root's link in their folder": lambda: os.symlink(vault, theirs / "GAMES"),
        }
        for why, plant in cases.items():
            (theirs / "GAMES").unlink(missing_ok=True)
            plant()
            result = self.folder.run()
            self.assertEqual(result.returncode, 1, why)
            self.assertIn(b"Path/File access error", result.stdout, why)
            self.assertTrue((vault / "ROOTDATA.GAM").exists(), why)

        # An administrator's own link in an administrator's folder is followed.
        (theirs / "GAMES").unlink()
        mine = self.folder.path / "MINE"
        mine.mkdir()
        os.symlink(vault, mine / "GAMES")
        self.folder.configure(prefix=f"{mine}/GAMES/")
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertFalse((vault / "ROOTDATA.GAM").exists())

    def test_a_run_works_under_the_limits_of_the_example_unit(self):
        import pwd
        games = pwd.getpwnam("games") if "games" in {p.pw_name for p in pwd.getpwall()} else None
        if games is None:
            self.skipTest("no games user on this machine")
        old, kept = game_name("AA", 9), game_name("BB", 1)
        self.folder.games(old, kept)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n{kept}\r\n")
        for path in [self.folder.path, *self.folder.path.rglob("*")]:
            os.chown(path, games.pw_uid, games.pw_gid)
        # No network, no IPC, no capabilities, no new privileges, the games' own user.
        limited = ["unshare", "--net", "--ipc", "--fork", "--",
                   "setpriv", f"--reuid={games.pw_uid}", f"--regid={games.pw_gid}", "--clear-groups",
                   "--no-new-privs", "--bounding-set=-all", "--inh-caps=-all", str(QUORIN)]
        result = subprocess.run(limited, cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                capture_output=True, start_new_session=True, timeout=60)
        if result.returncode != 0 and b"unshare failed" in result.stderr:
            self.skipTest("no namespaces here")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.folder.lines("GAMES.LST"), [kept])
        self.assertFalse(self.folder.exists(f"games/{old}"))

    def test_a_run_under_the_units_system_call_filter_keeps_the_lists_owner_group_and_mode(self):
        import unit_filter
        if not unit_filter.available():
            self.skipTest("needs systemd-analyze and the kernel's system call numbers")
        runner, server = NOBODY, 100  # the games' user, and the game server's group it is in
        refused = unit_filter.numbers_of(unit_filter.refused_calls())
        old, kept = game_name("AA", 9), game_name("BB", 1)
        self.folder.games(old, kept)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n{kept}\r\n")
        for path in [self.folder.path, *self.folder.path.rglob("*")]:
            os.chown(path, runner, runner)
        listed = self.folder.path / "GAMES.LST"
        os.chown(listed, runner, server)
        listed.chmod(0o664)  # the server's group appends to it; the folder has no setgid bit

        def as_the_unit_runs_it():
            os.setgroups([server])
            os.setgid(runner)
            os.setuid(runner)
            unit_filter.apply_filter(refused)

        result = subprocess.run([str(QUORIN)], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                capture_output=True, preexec_fn=as_the_unit_runs_it,
                                start_new_session=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.folder.lines("GAMES.LST"), [kept])
        info = listed.stat()
        self.assertEqual((info.st_uid, info.st_gid, info.st_mode & 0o7777), (runner, server, 0o664))

    def test_the_examples_work_as_shipped_for_the_games_user(self):
        import grp
        import pwd
        if not shutil.which("unshare") or "games" not in {p.pw_name for p in pwd.getpwall()}:
            self.skipTest("needs unshare and a games user")
        games, server = pwd.getpwnam("games"), grp.getgrnam("users").gr_gid
        examples = pathlib.Path(__file__).parents[2] / "examples"
        unit = (examples / "systemd" / "quorin.service").read_text()
        self.assertIn("User=games\n", unit)
        self.assertIn("WorkingDirectory=/srv/quorin\n", unit)
        self.assertIn("ReadWritePaths=/srv/quorin /srv/games\n", unit)
        cron = (examples / "cron" / "quorin").read_text().splitlines()[-1].split(None, 6)
        self.assertEqual(cron[5], "games")
        # As cron reads the line: a bare % would end the command, \% is a %.
        self.assertNotRegex(cron[6], r"(?<!\\)%")
        command = cron[6].replace("\\%", "%").replace("/usr/bin/quorin", str(QUORIN))
        # The README's layout: a working folder of the runner's alone, beside
        # a game folder (holding the list) that the game server's group may write.
        srv = self.folder.path / "srv"
        (srv / "quorin").mkdir(parents=True)
        (srv / "games").mkdir()
        old, kept = game_name("AA", 9), game_name("BB", 1)
        shutil.copy(examples / "QUORIN.CFG", srv / "quorin" / "QUORIN.CFG")
        self.folder.write(f"srv/games/{old}", "game")
        self.folder.write(f"srv/games/{kept}", "game")
        self.folder.write("srv/games/GAMES.LST", f"{old} Al\r\n{kept} Bo\r\n")
        for path in [srv / "quorin", *(srv / "quorin").iterdir()]:
            os.chown(path, games.pw_uid, games.pw_gid)
        for path in [srv / "games", *(srv / "games").iterdir()]:
            os.chown(path, games.pw_uid, server)
        (srv / "quorin").chmod(0o755)
        (srv / "games").chmod(0o2775)
        (srv / "games" / "GAMES.LST").chmod(0o664)
        as_games = f"setpriv --reuid={games.pw_uid} --regid={games.pw_gid} --clear-groups"
        rotate = shutil.which("logrotate")
        script = "\n".join([
            "set -e",
            f"mount --bind {srv} /srv",
            f"{as_games} sh -c '{command}'",
            *([f"{rotate} -f -s {self.folder.path}/STATE {examples}/logrotate/quorin",
               "test -f /srv/quorin/QUORIN.LOG.1",
               f"{as_games} sh -c '{command}'"] if rotate else []),
        ])
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                 script], capture_output=True, timeout=120)
        if b"unshare failed" in result.stderr:
            self.skipTest("no namespaces here")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.folder.lines("srv/games/GAMES.LST"), [f"{kept} Bo"])
        self.assertFalse(self.folder.exists(f"srv/games/{old}"))
        listed = (srv / "games" / "GAMES.LST").stat()
        self.assertEqual((listed.st_uid, listed.st_gid), (games.pw_uid, server))

    def test_a_twin_in_another_case_keeps_the_games_line_until_no_file_answers(self):
        upper = game_name("AB", 9)
        lower = upper.lower()  # root's expired game, beside another user's twin
        self.folder.games(lower)
        games = self.folder.path / "games"
        os.chown(games, 0, NOBODY)
        games.chmod(0o775)  # the game server's group may write here
        subprocess.run(as_nobody("sh", "-c", f"echo theirs > {games / upper}"), check=True)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{upper} root's game\r\n")
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertEqual(sorted(p.name for p in games.iterdir()), [lower])
        self.assertEqual(self.folder.lines("GAMES.LST"), [f"{upper} root's game"])
        # The next run deletes the game that is left, and strikes its line.
        self.assertEqual(self.folder.run().returncode, 0)
        self.assertEqual(list(games.iterdir()), [])
        self.assertEqual(self.folder.lines("GAMES.LST"), [])

    def test_the_preview_touches_no_file_but_its_own_and_leaves_none_behind(self):
        old = game_name("AA", 9)
        self.folder.games(old)
        self.folder.configure()
        self.folder.write("GAMES.LST", f"{old}\r\n")
        held = self.folder.path / "QP654321.DIR"
        held.write_text("in use\n")
        holder = subprocess.Popen(["flock", str(held), "sleep", "30"])
        self.addCleanup(holder.kill)
        # A preview whose own name is taken by a file planted there leaves it be.
        starter = subprocess.Popen(["sh", "-c", f"echo $$; sleep 0.5; exec {QUORIN} --dry-run"],
                                   cwd=self.folder.path, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, start_new_session=True)
        planted = self.folder.path / f"QP{int(starter.stdout.readline()) % 1000000:06d}.DIR"
        planted.write_text("planted\n")
        os.chown(planted, NOBODY, NOBODY)  # another user's: no leftover of a preview
        self.assertIn(b"1 to delete", starter.communicate(timeout=60)[0])
        self.assertEqual(planted.read_text(), "planted\n")
        planted.unlink()
        # Previews killed while their interpreter has written the listing leave it...
        script = self.folder.path / "LINGER.SH"
        script.write_text(f"#!/bin/sh\n{QCOMMAND} \"$@\"\nsleep 5\n")
        script.chmod(0o755)
        for _ in range(3):
            preview = subprocess.Popen([str(QUORIN), "--dry-run"], cwd=self.folder.path,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       env={**os.environ, "COMSPEC": str(script)},
                                       start_new_session=True)
            time.sleep(0.5)
            os.killpg(preview.pid, signal.SIGKILL)
            preview.wait()
        # ...which the next preview removes, and nothing else.
        result = self.folder.run(QUORIN, "--dry-run")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"1 to delete", result.stdout)
        self.assertEqual(sorted(p.name for p in self.folder.path.glob("QP*")), ["QP654321.DIR"])
        self.assertEqual(held.read_text(), "in use\n")
        self.assertTrue(self.folder.exists(f"games/{old}"))

if __name__ == "__main__":
    unittest.main()
