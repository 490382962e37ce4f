"""Every signal that would end the process, sent to a player at the main menu, ends the real
binary through its exit steps: the player saved, the terminal's settings given back, the exit
code the README gives. Both with the sysop's console on the terminal and with the caller on
the terminal the door runs on (a Linux BBS's pseudo-terminal, GORBLY_FOSSIL=stdio)."""
import itertools
import os
import signal
import unittest

from harness import game as g
from harness import GORBLY, Terminal, door_sys

WHEN = "2026-12-23 12:00:00"
# Runs the program between two readings of the terminal's settings; stderr is kept apart.
WRAPPER = 'ulimit -c 0; stty -g > "$0/before"; "$@" 2>"$0/stderr"; code=$?; stty -g > "$0/after"; exit $code'

# Each signal, its exit code, and whether it means the caller's line is gone.
ENDING_SIGNALS = [(signal.SIGHUP, 3, True)] + [
    (sig, 0, False) for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                                signal.SIGALRM, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM)]


class TerminationSignals(g.DataDirTest):
    def start(self, stdio, user):
        """One run at the main menu, with the player's odd job done; returns what they hold."""
        earlier = g.seconds(WHEN) - 3600
        with open(self.path("GORBLY.DAT"), "wb") as f:
            f.write(g.encode_game(earlier))
        with open(self.path("GORBLYS.DAT"), "wb") as f:
            f.write(g.encode_player("Sig Nal", user, last_played=earlier, gloobies=1234))
        if stdio:
            # "default": nothing set, as a Linux BBS starts the door on its pty.
            env = {} if stdio == "default" else {"GORBLY_FOSSIL": "stdio"}
            args = ["/F=" + door_sys(self.data), "/DATA=" + self.data]
        else:
            args, env = ["/L", "/V=10", "/U=" + user, "/A=" + user, "/DATA=" + self.data], {}
        env.update(g.clock_env(WHEN))
        self.term = Terminal(["-c", WRAPPER, self.data, GORBLY] + args, env=env, program="/bin/sh")
        self.terms.append(self.term)
        self.caller = g.Player(self.term)
        self.caller.to_main_menu()
        self.caller.command("3")
        return self.caller.status_gloobies()

    def program(self):
        """The program's pid: the wrapper shell's only child."""
        with open("/proc/%d/task/%d/children" % (self.term.pid, self.term.pid)) as f:
            return int(f.read().split()[0])

    def check_saved(self, holding):
        players = g.read_players(self.path("GORBLYS.DAT"))
        self.assertEqual(len(players), 1)
        self.assertEqual(players[0]["Gloobies"], holding)
        self.assertEqual(players[0]["Counters"], [0, 0, 1, 0, 0, 0])
        self.assertGreaterEqual(players[0]["LastPlayed"], g.seconds(WHEN))
        self.assertLess(players[0]["LastPlayed"], g.seconds(WHEN) + 120)
        with open(self.path("before")) as f, open(self.path("after")) as h:
            self.assertEqual(h.read(), f.read())

    def test_every_ending_signal_on_the_console_saves_the_player_and_restores_the_terminal(self):
        for sig, exit_code, carrier_line in ENDING_SIGNALS:
            with self.subTest(signal=sig.name):
                holding = self.start(False, "Sig Nal")
                os.kill(self.program(), sig)
                self.assertEqual(self.term.wait_exit(), exit_code)
                screen = self.term.text()
                self.assertEqual("No carrier detected on remote comport (0)..  Exiting.." in screen, carrier_line)
                # The sysop reads why on the console, whatever stderr is.
                self.assertEqual("Ended by a termination request (%s)" % sig.name in screen, not carrier_line)
                self.assertEqual(g.saved_gloobies(self.term), holding)
                self.check_saved(holding)
                # The status row blanked, the screen otherwise as the program left it.
                self.assertEqual(self.term.row_text(25).strip(), "")
                self.assertIn("Fight for Gloobies!", screen)
                self.assertNotIn("System error", screen)

    def test_every_ending_signal_with_the_caller_on_the_terminal_saves_and_restores_it(self):
        for setting, (sig, exit_code, _) in itertools.product(("stdio", "default"), ENDING_SIGNALS):
            with self.subTest(setting=setting, signal=sig.name):
                holding = self.start(setting, "John Smith")
                os.kill(self.program(), sig)
                self.assertEqual(self.term.wait_exit(), exit_code)
                self.check_saved(holding)
                with open(self.path("stderr")) as f:
                    told = f.read()
                if sig != signal.SIGHUP:
                    self.assertIn("Ended by a termination request (%s)" % sig.name, told)

    def test_sigpipe_is_ignored_and_the_call_goes_on(self):
        # A write to a gone peer fails as an error; the signal itself must not end the call.
        for stdio, user in ((False, "Sig Nal"), (True, "John Smith")):
            with self.subTest(stdio=stdio):
                self.start(stdio, user)
                os.kill(self.program(), signal.SIGPIPE)
                # The game still answers (a menu fine may have come with the menu's return).
                holding = self.caller.status_gloobies()
                self.caller.send("Q")
                self.caller.wait_cursor_line(lambda l: l.endswith("Are you sure you wish to quit [Yes]?"),
                                             "the quit question")
                self.term.send("y")
                self.assertEqual(self.term.wait_exit(), 0)
                self.check_saved(holding)

    def test_crash_with_the_caller_on_the_terminal_gives_the_terminal_back(self):
        for sig in (signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                self.start(True, "John Smith")
                os.kill(self.program(), sig)
                # The shell reports a death by the signal.
                self.assertEqual(self.term.wait_exit(), 128 + sig)
                with open(self.path("before")) as f, open(self.path("after")) as h:
                    self.assertEqual(h.read(), f.read())


if __name__ == "__main__":
    unittest.main()
