"""quorin when a system call fails, when runs share their files, and when
the files are renamed under them: the list and the log lose nothing."""

import os
import subprocess
import time
import unittest

from quorin_e2e import QCOMMAND, QUORIN, Folder, game_name


class SharedAndFailing(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def games(self, *names):
        for name in names:
            self.folder.write(f"games/{name}", "game")

    def run_traced(self, *options, record="/dev/null"):
        """A run of quorin under strace (its interpreter untraced)."""
        return subprocess.run(["strace", "-o", record, *options, str(QUORIN)],
                              cwd=self.folder.path, stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=60)

    def writes_of_a_run(self):
        record = self.folder.path / "WRITES.TXT"
        self.run_traced("-e", "trace=write", record=str(record))
        count = sum(line.startswith("write(") for line in record.read_text().splitlines())
        record.unlink()
        return count

    def test_a_failed_call_while_the_list_is_replaced_leaves_the_old_list_whole(self):
        old = game_name("AA", 9)
        kept = [f"{game_name('BB', 1)} player {i:03d} of a long list" for i in range(40)]
        listed = f"{old} gone\r\n" + "".join(f"{line}\r\n" for line in kept)  # about 1,600 bytes
        rewritten = "".join(f"{line}\r\n" for line in kept)
        self.folder.configure()
        self.games(old)
        self.folder.write("GAMES.LST", listed)
        writes = self.writes_of_a_run()
        self.assertGreater(writes, 5)
        injections = [f"write:error={error}:when={n}" for n in range(1, writes + 1)
                      for error in ("EIO", "ENOSPC")]
        injections += ["fsync:error=EIO", "linkat:error=EIO", "rename:error=EIO"]
        for inject in injections:
            self.games(old)
            self.folder.write("GAMES.LST", listed)
            result = self.run_traced("-e", f"inject={inject}")
            text = self.folder.read("GAMES.LST")
            self.assertIn(text, (listed, rewritten), inject)
            if text == listed:  # the failure is told, never a good run
                self.assertEqual(result.returncode, 1, inject)
            leftovers = [p.name for p in self.folder.path.iterdir() if p.name.startswith(".")]
            self.assertEqual(leftovers, [], inject)


if __name__ == "__main__":
    unittest.main()
