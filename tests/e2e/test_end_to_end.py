"""The built quorin and qcommand on real folders."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

from quorin_e2e import QCOMMAND, QUORIN, Folder, game_name

LOG_TIME = r"\d\d:\d\d:\d\d \d\d-\d\d-\d\d\d\d"


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def test_a_run_deletes_the_expired_games_strikes_and_logs_them(self):
        folder = self.folder
        folder.configure()
        old, older, kept, new = (game_name("AA", 10), game_name("BB", 4), game_name("CC", 3),
                                 game_name("DD", 0))
        for name in (older, kept, new, old):
            folder.write(f"games/{name}", "game")
        folder.write("GAMES.LST", f"{new} Dora\r\n{older} Bo\r\nnotes\r\n{old} Al\r\n{kept} Cy\r\n")
        result = folder.run()
        self.assertEqual(result.returncode, 0, result.stdout)
        log = folder.lines("QUORIN.LOG")
        self.assertEqual(len(log), 4)
        self.assertRegex(log[0], f"^Start Run {LOG_TIME}$")
        self.assertRegex(log[1], f"^Deleting:{old[:8]} GAM{LOG_TIME}$")
        self.assertRegex(log[2], f"^Deleting:{older[:8]} GAM{LOG_TIME}$")
        self.assertRegex(log[3], f"^End Run {LOG_TIME}$")
        self.assertEqual(folder.lines("GAMES.LST"), [f"{new} Dora", "notes", f"{kept} Cy"])
        self.assertEqual(sorted(p.name for p in (folder.path / "games").iterdir()), [kept, new])
        self.assertFalse(folder.exists("GAMHLD.DIR"))

        again = folder.run()
        self.assertEqual(again.returncode, 0)
        log = folder.lines("QUORIN.LOG")
        self.assertEqual(len(log), 6)
        self.assertTrue(log[4].startswith("Start Run "))

    def test_an_empty_game_folder_runs_to_a_normal_end(self):
        self.folder.configure()
        (self.folder.path / "games").mkdir()
        self.folder.write("GAMES.LST", "")
        result = self.folder.run()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(len(self.folder.lines("QUORIN.LOG")), 2)

    def test_a_failure_reports_on_standard_output_and_exits_one(self):
        result = self.folder.run()
        self.assertEqual(result.returncode, 1)
        out = result.stdout.decode()
        banner = out.split("\r\n")[:3]
        self.assertEqual([len(line) for line in banner], [28, 28, 28])
        self.assertEqual(banner[0], "VELTRASK VER 0.9".ljust(28))
        self.assertRegex(out, r"\r\n\r\nFile not found in module QUORIN   at address "
                              r"[0-9A-F]{4}:[0-9A-F]{4}\r\n$")
        self.assertNotIn("Hit any key", out)
        log = self.folder.lines("QUORIN.LOG")
        self.assertEqual(len(log), 1)
        self.assertTrue(log[0].startswith("Start Run "))

    def run_with_standard_output(self, prepare):
        """Runs quorin with its standard output set up by prepare() in the child."""
        self.folder.configure()
        (self.folder.path / "games").mkdir()
        self.folder.write(f"games/{game_name('AA', 9)}", "old")
        self.folder.write("GAMES.LST", f"{game_name('AA', 9)}\r\n")
        return subprocess.run([str(QUORIN)], cwd=self.folder.path, stdin=subprocess.DEVNULL,
                              preexec_fn=prepare, start_new_session=True, timeout=60)

    def assert_a_whole_run(self, result):
        self.assertEqual(result.returncode, 0)
        log = self.folder.lines("QUORIN.LOG")
        self.assertEqual([line.split(" ")[0][:9] for line in log], ["Start", "Deleting:", "End"])
        self.assertEqual(self.folder.read("GAMES.LST"), "")

    def test_standard_output_whose_reader_is_gone_is_no_failure(self):
        reader, writer = os.pipe()
        os.close(reader)

        def onto_the_pipe():
            os.dup2(writer, 1)
        try:
            result = self.run_with_standard_output(onto_the_pipe)
        finally:
            os.close(writer)
        self.assert_a_whole_run(result)

    def test_a_closed_standard_output_is_taken_by_no_file(self):
        def close_standard_output():  # quorin >&-
            os.close(1)
        result = self.run_with_standard_output(close_standard_output)
        self.assert_a_whole_run(result)
        self.assertTrue(self.folder.read("QUORIN.LOG").startswith("Start Run "))

    @unittest.skipUnless(shutil.which("addr2line"), "addr2line is not installed")
    def test_the_call_site_names_the_line_that_called_the_service(self):
        out = self.folder.run().stdout.decode()
        segment, offset = re.search(r"at address ([0-9A-F]{4}):([0-9A-F]{4})", out).groups()
        address = (int(segment, 16) << 16 | int(offset, 16)) - 1  # the call before the return point
        where = subprocess.run(["addr2line", "-e", str(QUORIN), hex(address)],
                               capture_output=True, text=True).stdout
        self.assertIn("config.cpp", where)

    def test_thousands_of_games_and_list_lines(self):
        folder = self.folder
        folder.configure()
        names = [game_name(f"{chr(65 + i // 26 % 26)}{chr(65 + i % 26)}", i % 9)
                 for i in range(3000)]
        names = sorted(set(names))
        for name in names:
            folder.write(f"games/{name}", "")
        lines = [f"{name} player {i}" for i, name in enumerate(names)]
        lines.insert(10, "")
        folder.write("GAMES.LST", "".join(line + "\r\n" for line in lines))
        result = folder.run()
        self.assertEqual(result.returncode, 0, result.stdout[-300:])
        expired = [n for n in names if self.days_old(n) > 3]
        kept = [n for n in names if n not in expired]
        self.assertEqual(sorted(p.name for p in (folder.path / "games").iterdir()), kept)
        self.assertEqual(folder.lines("GAMES.LST"),
                         [line for line in lines if line and line[:12] not in expired])
        deletions = [line[9:21] for line in folder.lines("QUORIN.LOG")[1:-1]]
        self.assertEqual(deletions, [n[:8] + " GAM" for n in expired])

    @staticmethod
    def days_old(name):
        for days in range(9):
            if game_name(name[:2], days) == name:
                return days
        raise AssertionError(name)

    def test_qcommand_lists_a_folder(self):
        self.folder.write("ab011591.gam", "x")
        self.folder.write("readme.txt", "x")
        result = self.folder.run(QCOMMAND, "/C", "DIR *.GAM")
        lines = result.stdout.decode().split("\r\n")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(lines[0], "")
        self.assertIn("Volume", lines[1])
        self.assertTrue(lines[2].startswith(" Directory of  C:\\TMP\\"))
        self.assertTrue(lines[4].startswith("AB011591 GAM         1 "))
        self.assertIn("1 file(s)", lines[5])
        self.assertIn("bytes free", lines[6])

    def test_the_terminal_suite_fails_without_tmux_unless_skipping_is_asked_for(self):
        runner = pathlib.Path(__file__).with_name("run_suite.py")
        no_tmux = {"PATH": str(self.folder.path)}
        for extra, status, said in (({}, 1, "install"),
                                    ({"QUORIN_SKIP_TERMINAL_TESTS": "1"}, 77, "skipped")):
            result = subprocess.run([sys.executable, str(runner), "terminal"], text=True,
                                    capture_output=True, env={**no_tmux, **extra}, timeout=60)
            self.assertEqual(result.returncode, status, result.stderr)
            self.assertIn(said, result.stdout + result.stderr)

    def test_qcommand_reads_commands_until_exit(self):
        result = subprocess.run([str(QCOMMAND)], cwd=self.folder.path, capture_output=True,
                                input=b"DIR >A.TXT\nFROB\nEXIT\nDIR >B.TXT\n", timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(self.folder.exists("A.TXT"))
        self.assertFalse(self.folder.exists("B.TXT"))
        self.assertEqual(result.stdout, b"Bad command or file name\r\n")


if __name__ == "__main__":
    unittest.main()
