"""quorin run by root over folders that another user may write: nothing
outside the game folder is reached, and a hostile folder cannot mislead."""

import os
import pathlib
import subprocess
import unittest

from quorin_e2e import QUORIN, Folder, game_name

NOBODY = 65534


def as_nobody(*command):
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]


class RootSafety(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("these tests play root against another user")
        self.folder = Folder()
        self.addCleanup(self.folder.remove)
        self.folder.path.chmod(0o755)

    def games(self, *names):
        for name in names:
            self.folder.write(f"games/{name}", "game")

    def test_names_that_only_reach_a_game_name_by_being_shortened_are_no_games(self):
        old = game_name("AA", 9)
        strangers = ["README.game", "notes.gamma", "savegame.gambit"]
        self.games(old, *strangers)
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
        self.games(old)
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


if __name__ == "__main__":
    unittest.main()
