"""A data directory whose disk is full: the player cannot be saved, and the caller, the sysop
(on stderr) and the exit code all say so, instead of a goodbye that looks like success."""
import os
import shutil
import subprocess
import time
import unittest

from harness import game as g
from harness import Terminal, temp_dir


class FullDisk(unittest.TestCase):
    def setUp(self):
        self.outside = temp_dir()
        self.data = os.path.join(self.outside, "data")
        os.mkdir(self.data)
        # A 64 KiB tmpfs of its own as the data directory (needs the right to mount).
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.data],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            shutil.rmtree(self.outside, ignore_errors=True)
            self.skipTest("no right to mount a tmpfs here")
        self.addCleanup(shutil.rmtree, self.outside, True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.data])
        self.term = None
        self.addCleanup(lambda: g.kill_quietly(self.term))

    def fill_disk(self):
        """Takes every free block of the data directory's file system."""
        fd = os.open(os.path.join(self.data, "FILLER"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 512) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)

    def test_new_player_on_a_full_disk_is_told_the_game_was_not_saved(self):
        now = int(time.time())
        with open(os.path.join(self.data, "GORBLY.DAT"), "wb") as f:
            f.write(g.encode_game(now))  # no maintenance today
        open(os.path.join(self.data, "GORBLYS.DAT"), "wb").close()
        self.fill_disk()
        errors = os.path.join(self.outside, "stderr.txt")
        args = ["/L", "/V=10", "/U=Full Disk", "/A=Full Disk", "/DATA=" + self.data]
        self.term = Terminal(["-c", 'exec "$@" 2>"$0"', errors, g.GORBLY] + args, env=g.clock_env(),
                             program="/bin/sh")
        c = g.Player(self.term)
        c.to_main_menu()
        self.assertIn("name", c.seen)  # a new player, whose record could not be written
        c.command("3")
        c.send("Q")
        c.wait_cursor_line(lambda l: l.endswith("Are you sure you wish to quit [Yes]?"), "the quit question")
        self.term.send("y")
        self.assertEqual(self.term.wait_exit(), 101)
        screen = self.term.text()
        self.assertIn("Sorry, your game could not be saved!", screen)
        self.assertIn("IoSave=101", screen)
        with open(errors) as f:
            told = f.read()
        self.assertIn("The player Full Disk could not be saved to GORBLYS.DAT in " + self.data, told)
        self.assertIn("disk write error (the disk may be full) (#101)", told)
        self.assertEqual(os.path.getsize(os.path.join(self.data, "GORBLYS.DAT")), 0)


if __name__ == "__main__":
    unittest.main()
