"""Power cuts: a run cut at each of its system calls that changes a file, on
an ext4 file system shut down without flushing its journal (what reaches the
disk is what a power cut would leave), then remounted; the next run finishes
the job by itself."""

import ctypes
import fcntl
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from quorin_e2e import QUORIN, game_name

EXT4_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
EXT4_GOING_FLAGS_NOLOGFLUSH = 2  # neither the journal nor the data flushed
CLONE_NEWNS = 0x00020000
# The calls at which a cut can leave another state on the disk.
CUT_CALLS = ("write", "pwrite64", "fsync", "fdatasync", "unlinkat", "renameat2", "linkat",
             "openat", "ftruncate", "fchmod", "fchown", "close", "exit_group")


def run(*command):
    return subprocess.run(list(command), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


class PowerCut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("power cuts are made on a loop device, which takes root")
        missing = [tool for tool in ("mkfs.ext4", "losetup", "mount", "umount", "strace")
                   if not shutil.which(tool)]
        if missing:
            raise unittest.SkipTest(f"power cuts need {', '.join(missing)}")
        # The scratch file system is mounted in a mount namespace of the
        # suite's own: one that another test makes meanwhile would hold a copy
        # of its mount, and the file system shut down would write to the image
        # as that copy goes, under the remounted one.
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0 or run("mount", "--make-rprivate", "/").returncode != 0:
            raise unittest.SkipTest("power cuts are made in a mount namespace of their own")
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="qp", dir="/tmp"))
        cls.image = cls.scratch / "DISK.IMG"
        cls.disk = cls.scratch / "DISK"
        cls.disk.mkdir()
        with open(cls.image, "wb") as image:
            image.truncate(64 << 20)
        if run("mkfs.ext4", "-q", "-F", str(cls.image)).returncode != 0 or not cls.mount():
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise unittest.SkipTest("this machine mounts no ext4 image on a loop device")
        cls.unmount()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def mount(cls):
        # A loop device of its own each time: mount -o loop may take up again
        # the one of the file system shut down, which a mount namespace made
        # meanwhile (another test's) may still hold.
        attached = run("losetup", "--find", "--show", str(cls.image))
        cls.device = attached.stdout.decode().strip()
        if attached.returncode != 0 or not cls.device:
            return False
        if run("mount", cls.device, str(cls.disk)).returncode == 0:
            return True
        run("losetup", "-d", cls.device)
        return False

    @classmethod
    def unmount(cls):
        for _ in range(100):  # the run's interpreter may still be ending
            if run("umount", str(cls.disk)).returncode == 0:
                run("losetup", "-d", cls.device)
                return
            time.sleep(0.05)
        raise AssertionError("the scratch file system cannot be unmounted")

    def setUp(self):
        self.addCleanup(lambda: os.path.ismount(self.disk) and self.unmount())
        self.expired = [game_name(f"A{i}", 9) for i in range(1, 4)]
        self.kept = game_name("BB", 1)
        self.listed = ([f"{game} first" for game in self.expired] + ["notes"] +
                       [f"{game} second" for game in self.expired] + [f"{self.kept} player"])
        self.struck = self.listed[len(self.expired):]  # the first line naming each one gone

    def lay_out(self):
        """A fresh folder on the scratch disk, on the disk itself before the run."""
        self.assertTrue(self.mount())
        for entry in self.disk.iterdir():
            if entry.name != "lost+found":
                shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
        (self.disk / "games").mkdir()
        for game in self.expired + [self.kept]:
            (self.disk / "games" / game).write_text("game")
        (self.disk / "QUORIN.CFG").write_bytes(b"GAMES\\\r\nGAMES.LST\r\n")
        (self.disk / "GAMES.LST").write_bytes("".join(f"{line}\r\n" for line in self.listed).encode())
        (self.disk / "QUORIN.LOG").write_bytes(b"an earlier line\r\n")
        os.sync()

    def cut(self, injection=None, after=0.0, neighbour=False):
        """A run, the power cut at the injected call (or after the run), then the disk again.
        A neighbour's sync first commits the journal with all the run had done by then."""
        tracer = ["strace", "-o", "/dev/null", "-e", f"inject={injection}"] if injection else []
        subprocess.run([*tracer, str(QUORIN)], cwd=self.disk, stdin=subprocess.DEVNULL,
                       capture_output=True, start_new_session=True, timeout=60)
        time.sleep(after)
        if neighbour:
            with open(self.disk / "NEIGHBOUR", "wb") as other:
                other.write(b"a neighbour's file")
                os.fsync(other.fileno())
        folder = os.open(self.disk, os.O_RDONLY)
        try:
            fcntl.ioctl(folder, EXT4_IOC_SHUTDOWN, struct.pack("I", EXT4_GOING_FLAGS_NOLOGFLUSH))
        finally:
            os.close(folder)
        self.unmount()
        self.assertTrue(self.mount())

    def lines(self, name):
        return (self.disk / name).read_bytes().decode("latin-1").split("\r\n")

    def check_the_next_run_finishes_the_job(self, case):
        listed = self.lines("GAMES.LST")[:-1]
        self.assertIn(listed, (self.listed, self.struck), f"{case}: the list after the cut")
        result = subprocess.run([str(QUORIN)], cwd=self.disk, stdin=subprocess.DEVNULL,
                                capture_output=True, start_new_session=True, timeout=60)
        self.assertEqual(result.returncode, 0, f"{case}: {result.stderr!r}")
        self.assertEqual(self.lines("GAMES.LST")[:-1], self.struck, case)
        self.assertFalse((self.disk / "QUORIN.PND").exists(), case)
        self.assertEqual(sorted(os.listdir(self.disk / "games")), [self.kept], case)
        deleted = {line[9:17] for line in self.lines("QUORIN.LOG") if line.startswith("Deleting:")}
        self.assertEqual(deleted, {game[:8] for game in self.expired}, f"{case}: the log")
        restored = sum(line.endswith(" (restored)") for line in self.lines("QUORIN.LOG"))
        self.unmount()
        return restored

    def calls_of_a_run(self):
        """How often a run makes each call at which it is cut."""
        self.lay_out()
        trace = self.scratch / "CALLS.TXT"
        subprocess.run(["strace", "-o", str(trace), "-e", f"trace={','.join(CUT_CALLS)}", str(QUORIN)],
                       cwd=self.disk, stdin=subprocess.DEVNULL, capture_output=True,
                       start_new_session=True, timeout=60)
        self.unmount()
        counts = {}
        for line in trace.read_text().splitlines():
            call = line.split("(", 1)[0]
            if call in CUT_CALLS:
                counts[call] = counts.get(call, 0) + 1
        return counts

    def test_a_cut_at_each_call_of_a_run_leaves_the_next_run_to_finish_it(self):
        counts = self.calls_of_a_run()
        self.assertGreater(counts.get("unlinkat", 0), len(self.expired))
        restored = 0
        for call, count in counts.items():
            for n in range(1, count + 1):
                for neighbour in (False, True):
                    case = f"{call} {n}" + (", a neighbour's sync" if neighbour else "")
                    self.lay_out()
                    self.cut(f"{call}:signal=SIGKILL:when={n}", neighbour=neighbour)
                    restored += self.check_the_next_run_finishes_the_job(case)
        # Some cuts took deletion lines from the log, and the next run put them back.
        self.assertGreater(restored, 0)

    def test_a_cut_just_after_a_run_that_ended_well_leaves_nothing_to_do(self):
        for after in (0.0, 0.5, 1.5):
            self.lay_out()
            self.cut(after=after, neighbour=True)
            self.assertEqual(self.lines("GAMES.LST")[:-1], self.struck, after)
            self.check_the_next_run_finishes_the_job(f"{after} s after")


if __name__ == "__main__":
    unittest.main()
