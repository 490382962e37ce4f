"""A sysop's terminal that stops reading (a stalled ssh, a paused tmux client): the door's
console never keeps the game waiting. The caller's screens keep coming while nobody reads
the sysop's pseudo-terminal, SIGTERM ends the node within a second, and once the terminal is
read again it shows the screen as it is now."""
import fcntl
import os
import signal
import struct
import time
import unittest

from harness import game as g
from harness import Caller, SysopTerminal, base_env, door_sys, tcp_pair
from harness.game import play_to_main_menu

CLEAR = b"\x1b[H\x1b[2J"  # xterm's clear, sent only when the console draws the screen whole


def fill(master):
    """Fills the pseudo-terminal's way to its master (NUL bytes, which a terminal shows as
    nothing), as the door's own output does when nobody reads it: a write now fails."""
    number = struct.unpack("I", fcntl.ioctl(master, 0x80045430, b"\0" * 4))[0]  # TIOCGPTN
    slave = os.open("/dev/pts/%d" % number, os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        while True:
            os.write(slave, b"\0" * 512)
    except BlockingIOError:
        pass
    finally:
        os.close(slave)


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

    def stall_and_play(self):
        """The sysop's terminal full and unread; the caller plays on, each round answered."""
        fill(self.sysop.fd)
        for _ in range(10):
            self.status_round()

    def test_an_unread_terminal_keeps_the_game_going_and_shows_the_current_screen_when_read(self):
        self.stall_and_play()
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
        self.stall_and_play()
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
