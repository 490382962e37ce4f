"""A terminal the sysop's console cannot be drawn on (TERM=dumb, no TERM, a type terminfo does
not know): local play ends at once with a line saying why; a caller's game goes on without
the console, the sysop told once."""
import os
import shutil
import unittest

from harness import GORBLY, Caller, SysopTerminal, Terminal, base_env, door_sys, tcp_pair, temp_dir
from harness.game import play_to_main_menu

# How TERM is set (None: not at all), and the reason the door names.
TERMINALS = [("dumb", "TERM=dumb cannot place the cursor"),
             (None, "TERM is not set"),
             ("no-such-terminal", "TERM=no-such-terminal has no terminfo entry")]


def without_term(env_term):
    """The program and its first arguments: env that sets TERM, or takes it away."""
    if env_term is None:
        return ["-u", "TERM", GORBLY]
    return ["TERM=" + env_term, GORBLY]


class UndrawableConsole(unittest.TestCase):
    def setUp(self):
        self.data = temp_dir()
        self.addCleanup(shutil.rmtree, self.data, True)

    def test_local_play_ends_with_a_line_saying_why(self):
        for term, why in TERMINALS:
            with self.subTest(TERM=term):
                run = Terminal(without_term(term) + ["/L", "/V=10", "/U=Dee", "/A=Dee", "/DATA=" + self.data],
                               program="/usr/bin/env")
                self.addCleanup(run.kill_quietly)
                self.assertEqual(run.wait_exit(), 1)
                self.assertIn(("cannot draw the console for local play: " + why).encode(), run.raw)
                self.assertNotIn("User: ", run.text())

    def test_a_callers_game_goes_on_without_the_console(self):
        for term, why in TERMINALS:
            with self.subTest(TERM=term):
                door, caller_sock = tcp_pair()
                env = base_env({"GORBLY_FOSSIL": "fd:3"})
                if term is None:
                    env.pop("TERM")
                else:
                    env["TERM"] = term
                sysop = SysopTerminal(["/F=" + door_sys(self.data), "/DATA=" + self.data], env,
                                      caller_fd=door.fileno())
                self.addCleanup(sysop.kill_quietly)
                door.close()
                caller = Caller.on_socket(caller_sock)
                self.addCleanup(caller.close)
                caller.beside = sysop.pump_now
                play_to_main_menu(caller)
                caller.send(b"Q")
                caller.wait_for("quit [Yes]?")
                caller.send(b"\r")
                self.assertEqual(sysop.wait_exit(), 0)
                shown = bytes(sysop.raw).decode("utf-8", "replace")
                self.assertEqual(shown.count("the sysop's console is not drawn: " + why), 1)
                self.assertNotIn("User: ", shown)
                os.remove(os.path.join(self.data, "GORBLYS.DAT"))


if __name__ == "__main__":
    unittest.main()
