"""A caller who stops reading (a frozen client, a dead link that has not closed): the door's
output waits for them, but SIGTERM and the time limit still end the call at once, and the
last flush at the end waits no more than two seconds."""
import os
import signal
import socket
import time
import unittest

from harness import game as g
from harness import Caller, SysopTerminal, base_env, door_sys, tcp_pair, tcp_send_queue, wait_until
from harness.game import play_to_main_menu

# Status screen and back, many times over: far more output than the line holds.
FLOOD = b"Y " * 60


class StalledCaller(g.DataDirTest):
    def start(self, seconds_left=2700, when=None):
        path = door_sys(self.data, seconds=seconds_left, minutes=0)
        door, caller_sock = tcp_pair()
        # Small socket buffers, so the line is full after a few screens.
        door.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        caller_sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        env = base_env({"GORBLY_FOSSIL": "fd:3"})
        env.update(g.clock_env(when))
        self.sysop = SysopTerminal(["/F=" + path, "/DATA=" + self.data], env, caller_fd=door.fileno())
        self.terms.append(self.sysop)
        door.close()
        self.caller = Caller.on_socket(caller_sock)
        self.caller.beside = self.sysop.pump_now
        self.addCleanup(caller_sock.close)
        play_to_main_menu(self.caller)
        self.caller.drain()

    def stop_reading(self):
        """Sends the flood and reads nothing more, until the door's output waits in a full line;
        the sysop's terminal is still read."""
        self.caller.send(FLOOD)

        def line_full():
            self.sysop.pump_now()
            return (tcp_send_queue(self.caller.sock) or 0) > 0
        wait_until(line_full, "the door's output waiting for the caller")
        self.assertIsNone(self.sysop.status)

    def wait_exit(self, timeout):
        """The exit code and how long the end took, the sysop's terminal read meanwhile."""
        started = time.monotonic()
        code = self.sysop.wait_exit(timeout)
        return code, time.monotonic() - started

    def test_sigterm_while_the_caller_does_not_read_ends_within_the_final_flush(self):
        self.start()
        self.stop_reading()
        os.kill(self.sysop.pid, signal.SIGTERM)
        code, took = self.wait_exit(10)
        self.assertEqual(code, 0)
        self.assertLess(took, 3.5)
        players = g.read_players(self.path("GORBLYS.DAT"))
        self.assertEqual([p["BbsUserName"] for p in players], ["John Smith"])

    def test_sighup_while_the_caller_does_not_read_ends_at_once_also_on_a_faked_date(self):
        self.start(when="2026-12-23 12:00:00")
        self.stop_reading()
        os.kill(self.sysop.pid, signal.SIGHUP)
        code, took = self.wait_exit(10)
        self.assertEqual(code, 3)
        self.assertLess(took, 3.5)

    def test_time_limit_while_the_caller_does_not_read_ends_with_four(self):
        started = time.monotonic()
        self.start(seconds_left=8)
        self.stop_reading()
        code, _ = self.wait_exit(20)
        self.assertEqual(code, 4)
        # The limit, the final flush and a margin: far from the minute a stall may last.
        self.assertLess(time.monotonic() - started, 16)


if __name__ == "__main__":
    unittest.main()
