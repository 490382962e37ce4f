"""A sysop's terminal that stops reading (a stalled ssh, a paused tmux client): the door's
console never keeps the game waiting. The caller's screens keep coming while nobody reads
the sysop's pseudo-terminal, SIGTERM ends the node within a second, and once the terminal is
read again it shows the screen as it is now."""
import os
import signal
import time
import unittest

import gamefiles as g
from test_remote import Caller, SysopTerminal, base_env, door_sys, play_to_main_menu, tcp_pair

CLEAR = b"\x1b[H\x1b[2J"  # xterm's clear, sent only when the console draws the screen whole


def written(pid):
    """Bytes the process has handed to write() so far."""
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    raise AssertionError("no wchar for %d" % pid)


def ascii_rows(text):
    """The game's rows (the status row left out), every glyph beyond ASCII as '#'."""
    return ["".join(c if ord(c) < 128 else "#" for c in row) for row in text.split("\n")[:23]]


class StalledSysopTerminal(g.DataDirTest):
    def setUp(self):
        super().setUp()
        door, caller_sock = tcp_pair()
        self.sysop = SysopTerminal(["/F=" + door_sys(self.data), "/DATA=" + self.data],
                                   base_env({"GORBLY_FOSSIL": "fd:3"}), caller_fd=door.fileno())
        self.terms.append(self.sysop)
        door.close()
        self.addCleanup(caller_sock.close)
        self.caller = Caller.on_socket(caller_sock)
        self.caller.beside = self.sysop.pump_now
        play_to_main_menu(self.caller)
        self.caller.drain()
        self.sysop.pump_now()
        self.caller.beside = None  # from here on nobody reads the sysop's terminal

    def status_round(self):
        """The status screen and back to the menu, as the caller sees it."""
        seen = len(self.caller.raw)
        self.caller.send(b"Y")
        self.caller.wait(lambda: b"SPaNK aNY KeY" in self.caller.raw[seen:] or b"SLaP a KeY" in self.caller.raw[seen:],
                         "the status screen", timeout=5)
        seen = len(self.caller.raw)
        self.caller.send(b" ")
        self.caller.wait(lambda: b"Command>" in self.caller.raw[seen:], "the menu again", timeout=5)

    def play_until_the_console_stalls(self):
        """Rounds until the door's writes stand still although the caller's screens go on:
        the pseudo-terminal is full. Each round must still answer the caller. (The caller's
        bytes go out with send(), which the count of written bytes leaves out.)"""
        last, still = written(self.sysop.pid), 0
        for _ in range(2000):
            self.status_round()
            now = written(self.sysop.pid)
            still = still + 1 if now == last else 0
            last = now
            if still >= 5:
                return
        self.fail("the sysop's terminal never filled up")

    def test_an_unread_terminal_keeps_the_game_going_and_shows_the_current_screen_when_read(self):
        self.play_until_the_console_stalls()
        for _ in range(5):
            self.status_round()
        # Read again: the frames missed are not replayed one by one; the screen is drawn whole.
        start = len(self.sysop.raw)
        end = time.time() + 10
        while time.time() < end and not (CLEAR in self.sysop.raw[start:] and "Command>" in self.sysop.text()):
            self.sysop.pump(0.1)
        self.sysop.drain()
        self.assertIn(CLEAR, self.sysop.raw[start:])
        # The same rows as the caller's (whose code page 437 glyphs its emulator cannot show).
        self.assertEqual(ascii_rows(self.sysop.text()), ascii_rows(self.caller.text()))
        self.assertIn("User: John Smith", self.sysop.row_text(25))

    def test_sigterm_with_an_unread_terminal_ends_the_node_within_a_second(self):
        self.play_until_the_console_stalls()
        started = time.monotonic()
        os.kill(self.sysop.pid, signal.SIGTERM)
        status = None
        while time.monotonic() - started < 5:
            pid, status = os.waitpid(self.sysop.pid, os.WNOHANG)
            if pid:
                break
            time.sleep(0.01)
        took = time.monotonic() - started
        self.assertTrue(pid, "the node still runs after 5 s")
        self.sysop.status = status
        self.assertLess(took, 1.0)
        self.assertEqual(os.WEXITSTATUS(status), 0)
        players = g.read_players(self.path("GORBLYS.DAT"))
        self.assertEqual([p["BbsUserName"] for p in players], ["John Smith"])


if __name__ == "__main__":
    unittest.main()
