"""quorin on a real terminal: tmux runs it in an 80 x 25 pane and the screen is read back."""

import re
import signal
import subprocess
import time
import unittest

from quorin_e2e import QCOMMAND, QUORIN, Folder

YELLOW, BLUE, LIGHT_GREY, BLACK = 11, 4, 7, 0  # terminal colour numbers


def parse_screen(captured):
    """Rows of (character, foreground, background) from `capture-pane -p -e -N`."""
    rows, fore, back = [], None, None
    for line in captured.split("\n")[:25]:
        # The colours run on from the line before: only changes are written.
        cells, i = [], 0
        while i < len(line):
            match = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if match:
                codes = [int(c) for c in match.group(1).split(";") if c] or [0]
                for code in codes:
                    if code == 0:
                        fore = back = None
                    elif 30 <= code <= 37:
                        fore = code - 30
                    elif 90 <= code <= 97:
                        fore = code - 90 + 8
                    elif code == 39:
                        fore = None
                    elif 40 <= code <= 47:
                        back = code - 40
                    elif code == 49:
                        back = None
                i += match.end()
                continue
            if line[i] == "\x1b":  # any other sequence carries no cell
                i += len(re.match(r"\x1b\[[0-9;?]*[A-Za-z]", line[i:]).group(0))
                continue
            cells.append((line[i], fore, back))
            i += 1
        rows.append(cells)
    return rows


def text_of(row):
    return "".join(c for c, _, _ in row)


class Terminal(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)
        self.server = f"quorin-test-{id(self)}"
        self.addCleanup(self.tmux, "kill-server", check=False)

    def tmux(self, *arguments, check=True):
        return subprocess.run(["tmux", "-L", self.server, *arguments], capture_output=True,
                              text=True, check=check, timeout=30).stdout

    def start(self, before="", after=""):
        # The pane's command is quorin itself; its status is kept in a file afterwards.
        command = (f"{before}cd {self.folder.path} && {QUORIN}; echo $? > status; {after}"
                   "sleep 600")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", command)

    def screen_text(self):
        return "\n".join(map(text_of, self.screen()))

    def press_until_the_end(self, key="x"):
        # Keys typed during the prompt's pause are dropped: press until one is taken.
        def ended_after_a_key():
            self.tmux("send-keys", key)
            time.sleep(0.3)
            return self.folder.exists("status") and self.folder.read("status")
        self.wait_for(ended_after_a_key, "the end")

    def screen(self):
        return parse_screen(self.tmux("capture-pane", "-p", "-e", "-N"))

    def wait_for(self, condition, what):
        deadline = time.time() + 20
        while time.time() < deadline:
            if condition():
                return
            time.sleep(0.1)
        self.fail(f"timed out waiting for {what}:\n" + "\n".join(map(text_of, self.screen())))

    def assert_banner(self, rows):
        for number, row in enumerate(rows[2:5], start=3):
            for column, (char, fore, back) in enumerate(row[:40], start=1):
                if 5 <= column <= 32:
                    self.assertEqual((fore, back), (YELLOW, BLUE), f"row {number} column {column}")
                else:
                    self.assertEqual((fore, back), (LIGHT_GREY, BLACK),
                                     f"row {number} column {column}")
        self.assertEqual(text_of(rows[2])[4:32], "VELTRASK VER 0.9".ljust(28))
        self.assertEqual(text_of(rows[3])[4], " ")

    def test_a_failing_run_shows_the_banner_the_report_and_the_prompt(self):
        self.folder.configure(list_path="MISSING.LST")
        (self.folder.path / "games").mkdir()
        self.start()
        self.wait_for(lambda: "Hit any key" in "".join(map(text_of, self.screen())), "the prompt")
        rows = self.screen()
        self.assert_banner(rows)
        self.assertEqual(text_of(rows[5]).strip(), "")
        self.assertRegex(text_of(rows[6]), r"^File not found in module QUORIN   at address "
                                           r"[0-9A-F]{4}:[0-9A-F]{4}")
        self.assertEqual({(f, b) for _, f, b in rows[6]}, {(LIGHT_GREY, BLACK)})
        self.assertTrue(text_of(rows[8]).startswith("Hit any key to return to system"))
        self.assertFalse(self.folder.exists("status"))  # still waiting for the key

        self.press_until_the_end()
        self.assertEqual(self.folder.read("status").strip(), "1")
        rows = self.screen()
        self.assert_banner(rows)
        self.assertTrue(text_of(rows[6]).startswith("File not found in module QUORIN"))
        # The keys typed while the program ran were not echoed after the prompt.
        self.assertEqual(text_of(rows[8]).rstrip(), "Hit any key to return to system")
        self.assertEqual(self.tmux("display", "-p", "#{cursor_flag}").strip(), "1")

    def test_an_early_report_lands_where_the_shell_left_the_cursor_and_shows_it_again(self):
        self.folder.configure()
        self.folder.write("QUORIN.LOG", "")
        (self.folder.path / "QUORIN.LOG").chmod(0o444)  # fails at the first step
        self.start(before="printf 'one\\ntwo\\nthree\\n'; ")
        self.wait_for(lambda: "Hit any key" in self.screen_text(), "the prompt")
        rows = [text_of(row).rstrip() for row in self.screen()]
        self.assertEqual(rows[:4], ["one", "two", "three", ""])
        self.assertRegex(rows[4], r"^Path/File access error in module QUORIN   at address ")
        self.assertEqual(rows[6], "Hit any key to return to system")
        self.press_until_the_end()
        self.assertEqual(self.folder.read("status").strip(), "1")
        self.assertEqual(self.tmux("display", "-p", "#{cursor_flag}").strip(), "1")

    def test_a_function_key_at_the_prompt_is_read_whole(self):
        self.folder.configure(list_path="MISSING.LST")
        (self.folder.path / "games").mkdir()
        # What is left for the next reader of the terminal, read as it comes.
        leftover = ("python3 -c 'import os, select, termios, tty; tty.setcbreak(0, termios.TCSANOW); "
                    "ready = select.select([0], [], [], 1)[0]; "
                    "open(\"rest\", \"wb\").write(os.read(0, 64) if ready else b\"\")'; ")
        self.start(after=leftover)
        self.wait_for(lambda: "Hit any key" in self.screen_text(), "the prompt")
        time.sleep(1)  # past the prompt's pause
        self.tmux("send-keys", "F5")
        self.wait_for(lambda: self.folder.exists("rest"), "the next reader")
        self.assertEqual(self.folder.read("status").strip(), "1")
        self.assertEqual(self.folder.read("rest"), "")

    def test_a_signal_that_ends_the_run_gives_the_terminal_back(self):
        self.folder.configure(list_path="MISSING.LST")
        (self.folder.path / "games").mkdir()
        self.start(after="stty -a > modes; ")
        self.wait_for(lambda: "Hit any key" in self.screen_text(), "the prompt")
        shell = self.tmux("display", "-p", "#{pane_pid}").strip()
        quorin = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout
        subprocess.run(["kill", "-TERM", *quorin.split()], check=True)
        self.wait_for(lambda: self.folder.exists("modes") and self.folder.read("modes"), "stty")
        self.assertEqual(self.folder.read("status").strip(), str(128 + signal.SIGTERM))
        modes = self.folder.read("modes").split()
        self.assertIn("echo", modes)
        self.assertIn("icanon", modes)
        self.assertEqual(self.tmux("display", "-p", "#{cursor_flag}").strip(), "1")

    def test_keys_typed_while_the_listing_runs_are_not_echoed(self):
        self.folder.configure()
        (self.folder.path / "games").mkdir()
        self.folder.write("GAMES.LST", "")
        script = self.folder.path / "SLOW.SH"
        script.write_text(f"#!/bin/sh\nsleep 2\nexec {QCOMMAND} \"$@\"\n")
        script.chmod(0o755)
        self.start(before=f"export COMSPEC={script}; ")
        self.wait_for(lambda: "VELTRASK" in self.screen_text(), "the banner")
        time.sleep(0.3)  # the interpreter runs now
        self.tmux("send-keys", "yes")
        time.sleep(0.5)
        below = "\n".join(map(text_of, self.screen()[4:]))
        self.assertNotIn("yes", below)
        self.wait_for(lambda: self.folder.exists("status") and self.folder.read("status"), "the end")

    def test_a_normal_run_ends_on_a_cleared_screen(self):
        self.folder.configure()
        (self.folder.path / "games").mkdir()
        self.folder.write("GAMES.LST", "")
        self.start()
        self.wait_for(lambda: self.folder.exists("status") and self.folder.read("status"), "the end")
        self.assertEqual(self.folder.read("status").strip(), "0")
        rows = self.screen()
        self.assertTrue(all(text_of(row).strip() == "" for row in rows))
        self.assertEqual(self.tmux("display", "-p", "#{cursor_x},#{cursor_y}").strip(), "0,0")
        self.assertEqual(self.tmux("display", "-p", "#{cursor_flag}").strip(), "1")


if __name__ == "__main__":
    unittest.main()
