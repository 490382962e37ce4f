"""A hang-up or termination signal to a local player at the main menu ends the real binary
through its exit steps: the player saved, the terminal's settings given back, the exit code."""
import os
import shutil
import signal
import unittest

import gamefiles as g
from harness import GORBLY, Terminal, temp_dir

WHEN = "2026-12-23 12:00:00"
# Runs the program between two readings of the terminal's settings.
WRAPPER = 'stty -g > "$0/before"; "$@"; code=$?; stty -g > "$0/after"; exit $code'


class TerminationSignals(unittest.TestCase):
    def setUp(self):
        self.data = temp_dir()
        self.term = None

    def tearDown(self):
        g.kill_quietly(self.term)
        shutil.rmtree(self.data, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.data, name)

    def test_sighup_and_sigterm_save_the_player_and_restore_the_terminal(self):
        cases = [(signal.SIGHUP, 3, True), (signal.SIGTERM, 0, False)]
        for sig, exit_code, carrier_line in cases:
            with self.subTest(signal=sig.name):
                earlier = g.seconds(WHEN) - 3600
                with open(self.path("GORBLY.DAT"), "wb") as f:
                    f.write(g.encode_game(earlier))
                with open(self.path("GORBLYS.DAT"), "wb") as f:
                    f.write(g.encode_player("Sig Nal", "Sig Nal", last_played=earlier, gloobies=1234))
                args = ["-c", WRAPPER, self.data, GORBLY, "/L", "/V=10", "/U=Sig Nal", "/A=Sig Nal",
                        "/DATA=" + self.data]
                self.term = Terminal(args, env=g.clock_env(WHEN), program="/bin/sh")
                c = g.Caller(self.term)
                c.to_main_menu()
                c.command("3")
                holding = c.status_gloobies()
                # The program is the shell's only child.
                with open("/proc/%d/task/%d/children" % (self.term.pid, self.term.pid)) as f:
                    program = int(f.read().split()[0])
                os.kill(program, sig)
                self.assertEqual(self.term.wait_exit(), exit_code)
                screen = self.term.text()
                self.assertEqual("No carrier detected on remote comport (0)..  Exiting.." in screen, carrier_line)
                self.assertEqual(g.saved_gloobies(self.term), holding)
                players = g.read_players(self.path("GORBLYS.DAT"))
                self.assertEqual(len(players), 1)
                self.assertEqual(players[0]["Gloobies"], holding)
                self.assertEqual(players[0]["Counters"], [0, 0, 1, 0, 0, 0])
                self.assertGreaterEqual(players[0]["LastPlayed"], g.seconds(WHEN))
                self.assertLess(players[0]["LastPlayed"], g.seconds(WHEN) + 120)
                with open(self.path("before")) as f, open(self.path("after")) as h:
                    self.assertEqual(h.read(), f.read())
                # The status row blanked, the screen otherwise as the program left it.
                self.assertEqual(self.term.row_text(25).strip(), "")
                self.assertIn("Fight for Gloobies!", screen)
                self.assertNotIn("System error", screen)


if __name__ == "__main__":
    unittest.main()
