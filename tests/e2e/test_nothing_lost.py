"""quorin on real folders when things go wrong: errors mid-pass, odd lists,
overlapping runs, kills, full disks and hostile folders. Nothing may be lost
and nothing wrongly deleted."""

import os
import unittest

from quorin_e2e import Folder, game_name


class NothingLost(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def games(self, *names):
        for name in names:
            self.folder.write(f"games/{name}", "game")

    def test_an_error_after_deletions_still_strikes_the_deleted_games(self):
        first, blocked, directory = game_name("AA", 9), game_name("BB", 8), game_name("CC", 7)
        self.games(first, blocked)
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
        self.games(*set(names))
        self.folder.configure()
        lines = [f"{name} player {i}" for i, name in enumerate(names)]
        self.folder.write("GAMES.LST", "\n".join(lines) + "\n")
        result = self.folder.run()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.folder.lines("GAMES.LST"), lines[1:])


if __name__ == "__main__":
    unittest.main()
