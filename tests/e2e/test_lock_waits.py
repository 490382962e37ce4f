"""A node whose player file is locked by another process (a stopped node, a backup tool, an
NFS lock left by a crashed client) stays responsive: SIGTERM, the time limit and the caller's
hang-up end it at once, and a lock that never comes ends the call after the time-out."""
import fcntl
import os
import signal
import time
import unittest

from harness import game as g
from harness import (Caller, PtyHost, SysopTerminal, Terminal, base_env, door_sys, lf_door_sys, sysop_lines, tcp_pair,
                     wait_exit_timed)

# Runs the program between two readings of the terminal's settings.
WRAPPER = 'stty -g > "$0/before"; "$@"; code=$?; stty -g > "$0/after"; exit $code'
LOADING = "LoADING GOrBlY BoY DaTa FiLEZ"
# The lock wait's time-out for these tests: the real half minute proves nothing more.
LOCK_TIMEOUT = {"GORBLY_LOCK_TIMEOUT_MS": "2000"}
MAINTENANCE_NOTE = ("Local Note: This means maintenace is running on another node! If you "
                    "are sure this is not the case, delete MAINT.$$$.")


class LockedPlayerFile(g.DataDirTest):
    def setUp(self):
        super().setUp()
        now = int(time.time())
        self.write("GORBLY.DAT", g.encode_game(now))  # maintenance done today
        self.players = g.encode_player("Smithy", "John Smith", last_played=now, gloobies=77)
        self.write("GORBLYS.DAT", self.players)
        # This test process is the other process: its record lock is what the node meets.
        self.holder = open(self.path("GORBLYS.DAT"), "r+b")
        fcntl.lockf(self.holder, fcntl.LOCK_EX)
        self.addCleanup(self.holder.close)

    def door_sys(self, seconds_left=2700):
        """The fixture DOOR.SYS for a local caller (COM0:) with the given time left."""
        return door_sys(self.data, "COM0:", seconds=seconds_left, minutes=0)

    def start_local(self, *args, lock_timeout=LOCK_TIMEOUT):
        env = dict(g.clock_env(), **lock_timeout)
        term = Terminal(["-c", WRAPPER, self.data, g.GORBLY] + list(args) + ["/DATA=" + self.data],
                        env=env, program="/bin/sh")
        self.terms.append(term)
        term.wait_for(LOADING)
        return term

    def program_of(self, term):
        """The program's pid: the wrapper shell's only child."""
        end = time.time() + 5
        while time.time() < end:
            with open("/proc/%d/task/%d/children" % (term.pid, term.pid)) as f:
                found = f.read().split()
            if found:
                return int(found[0])
            time.sleep(0.02)
        raise AssertionError("the program never started")

    def assert_terminal_restored(self):
        with open(self.path("before")) as f, open(self.path("after")) as h:
            self.assertEqual(h.read(), f.read())

    def assert_still_waiting(self, term, seconds=0.7):
        """The node has come to the login and stays there, held by the lock."""
        end = time.time() + seconds
        while time.time() < end:
            term.pump(0.05)
        self.assertNotIn("Press ENTER to continue", term.text())
        self.assertNotIn("Fight for Gloobies!", term.text())

    def test_sigterm_at_the_login_ends_the_node_within_a_second(self):
        term = self.start_local("/L", "/V=10", "/U=John Smith", "/A=John Smith")
        program = self.program_of(term)
        self.assert_still_waiting(term)
        sent = time.monotonic()
        os.kill(program, signal.SIGTERM)
        self.assertEqual(term.wait_exit(5), 0)
        self.assertLess(time.monotonic() - sent, 1.0)
        self.assert_terminal_restored()
        self.assertEqual(self.read("GORBLYS.DAT"), self.players)

    def test_time_limit_at_the_login_ends_the_node_with_four(self):
        started = time.monotonic()
        term = self.start_local("/F=" + self.door_sys(seconds_left=3), lock_timeout={})
        self.assert_still_waiting(term)
        self.assertEqual(term.wait_exit(10), 4)
        # Well before the lock's own time-out.
        self.assertLess(time.monotonic() - started, 7)
        self.assertIn("Your time has expired here!", term.text())
        self.assertNotIn("Timeout locking", term.text())
        self.assert_terminal_restored()

    def test_lock_that_never_comes_ends_the_call_after_the_time_out(self):
        started = time.monotonic()
        term = self.start_local("/L", "/V=10", "/U=John Smith", "/A=John Smith")
        code = term.wait_exit(20)
        waited = time.monotonic() - started
        self.assertEqual(code, 33)
        self.assertGreater(waited, 2.0)
        screen = term.text()
        self.assertIn("ERROR: Timeout locking file GORBLYS.DAT (#33)", screen)
        self.assertIn("System error 33", screen)
        self.assert_terminal_restored()
        # The record is as it was: nothing was written without the lock.
        self.assertEqual(self.read("GORBLYS.DAT"), self.players)

    def test_caller_hanging_up_at_the_login_ends_the_node_with_three(self):
        door, caller_sock = tcp_pair()
        sysop = SysopTerminal(["/F=" + door_sys(self.data), "/DATA=" + self.data],
                              base_env({"GORBLY_FOSSIL": "fd:3", "TZ": "UTC"}), caller_fd=door.fileno())
        self.terms.append(sysop)
        door.close()
        caller = Caller.on_socket(caller_sock)
        caller.beside = sysop.pump_now
        caller.wait_for(LOADING)
        self.assert_still_waiting(sysop)
        hung_up = time.monotonic()
        caller.close()
        self.assertEqual(sysop.wait_exit(5), 3)
        self.assertLess(time.monotonic() - hung_up, 1.0)
        self.assertIn("No carrier detected on remote comport (1)..  Exiting..", sysop.text())


class SaveWaitingForTheLock(g.DataDirTest):
    """The caller quits while another process holds GORBLYS.DAT: the last save waits for the
    lock, and a host's SIGKILL in that wait (Synchronet's, 10 s after its SIGHUP) leaves the
    player file exactly as it was: nothing is written without the lock."""

    def test_sigkill_while_the_save_waits_leaves_the_file_whole(self):
        now = int(time.time())
        self.write("GORBLY.DAT", g.encode_game(now))  # maintenance done today
        others = b"".join(g.encode_player("P%03d" % i, "U%03d" % i, last_played=now, gloobies=i) for i in range(50))
        self.write("GORBLYS.DAT", others + g.encode_player("Smithy", "John Smith", last_played=now, gloobies=77))
        self.term = g.start(self.data, "John Smith")
        self.terms.append(self.term)
        c = g.Player(self.term)
        c.to_main_menu()
        c.command("3")
        c.status_gloobies()
        before = self.read("GORBLYS.DAT")
        holder = open(self.path("GORBLYS.DAT"), "r+b")
        self.addCleanup(holder.close)
        fcntl.lockf(holder, fcntl.LOCK_EX)
        c.send("Q")
        c.wait_cursor_line(lambda l: l.endswith("Are you sure you wish to quit [Yes]?"), "the quit question")
        self.term.send("y")
        # The save is held by the lock: the program neither ends nor writes.
        end = time.time() + 1.5
        while time.time() < end:
            self.term.pump(0.05)
        self.assertIsNone(self.term.status)
        self.assertEqual(os.waitpid(self.term.pid, os.WNOHANG), (0, 0))
        os.kill(self.term.pid, signal.SIGKILL)
        self.assertEqual(self.term.wait_exit(), -signal.SIGKILL)
        self.assertEqual(self.read("GORBLYS.DAT"), before)
        self.assertNotIn("IoSave=", self.term.text())


class HangUpDuringTheExitSave(g.DataDirTest):
    """A caller confirms the quit while another process holds GORBLYS.DAT, and the host sends
    SIGHUP during the save's lock wait: the node ends within 6 s of the SIGHUP with the
    quit's exit code, and stderr says whether the player was saved."""

    def test_the_save_waits_at_most_five_seconds_after_the_sighup(self):
        cases = [
            ("the lock stays held", None, False),
            ("the lock comes 1 s after the SIGHUP", 1.0, True),
        ]
        now = int(time.time())
        for name, release_after, saved in cases:
            with self.subTest(name):
                self.write("GORBLY.DAT", g.encode_game(now))
                self.write("GORBLYS.DAT", g.encode_player("Smithy", "John Smith", last_played=now, gloobies=77))
                host = PtyHost(["/F=" + lf_door_sys(self.data), "/DATA=" + self.data], base_env())
                self.addCleanup(host.kill_quietly)
                c = g.Player(host)
                c.to_main_menu()
                before = self.read("GORBLYS.DAT")
                holder = open(self.path("GORBLYS.DAT"), "r+b")
                fcntl.lockf(holder, fcntl.LOCK_EX)
                c.send("Q")
                c.wait_cursor_line(lambda l: l.endswith("Are you sure you wish to quit [Yes]?"), "the quit question")
                host.send("y")
                self.assert_waiting(host, 1.0)
                os.kill(host.pid, signal.SIGHUP)
                sent = time.monotonic()
                if release_after is not None:
                    while time.monotonic() - sent < release_after:
                        host.pump(0.05)
                    holder.close()
                _, code = wait_exit_timed(host.pid, 10)
                took = time.monotonic() - sent
                host.status = code
                host.read_rest()
                holder.close()
                self.assertEqual(code, 0)
                err = host.err.decode()
                if saved:
                    self.assertIn("SIGHUP came while the player Smithy was being saved: the player was saved", err)
                    self.assertNotEqual(self.read("GORBLYS.DAT"), before)
                else:
                    self.assertLess(took, 6.0)
                    self.assertGreater(took, 4.0)
                    self.assertIn("SIGHUP came while the player Smithy was being saved: the player was not saved",
                                  err)
                    self.assertIn("could not be saved", err)
                    self.assertEqual(self.read("GORBLYS.DAT"), before)

    @staticmethod
    def assert_waiting(host, seconds):
        end = time.time() + seconds
        while time.time() < end:
            host.pump(0.05)
        assert os.waitpid(host.pid, os.WNOHANG) == (0, 0), "the node ended before the lock was free"


class LiveMaintainerUnderAHost(g.DataDirTest):
    """A node started as a Linux BBS starts it (a pty from forkpty, DOOR.SYS COM1: with LF
    ends, stderr a pipe) meets another node's running maintenance: the host's log gets the
    sysop's note, and while the node waits on the lock wait's screen, the host's hang-up,
    SIGTERM and the caller's time limit still end it at once, and the live maintainer's lock
    file is left alone."""

    def setUp(self):
        super().setUp()
        now = int(time.time())
        self.write("GORBLY.DAT", g.encode_game(now - 2 * 86400))  # the day's maintenance is due
        self.players = g.encode_player("Smithy", "John Smith", last_played=now - 86400, gloobies=77)
        self.write("GORBLYS.DAT", self.players)
        self.maintainer = open(self.path("MAINT.$$$"), "w+b")
        fcntl.lockf(self.maintainer, fcntl.LOCK_EX)
        self.addCleanup(self.maintainer.close)

    def test_each_ending_ends_the_wait_at_once(self):
        cases = [
            ("SIGHUP", signal.SIGHUP, 2700, 3, 1.0, "No carrier detected on remote comport (1)..  Exiting.."),
            ("SIGTERM", signal.SIGTERM, 2700, 0, 1.0, "Ended by a termination request (SIGTERM)"),
            # Three seconds left: the limit ends the wait, not the maintainer.
            ("time limit", None, 3, 4, 6.0, "Your time has expired here!"),
        ]
        for name, sig, seconds_left, code, within, line in cases:
            with self.subTest(name):
                path = lf_door_sys(self.data, seconds=seconds_left, minutes=0)
                host = PtyHost(["/F=" + path, "/DATA=" + self.data], base_env())
                self.addCleanup(host.kill_quietly)
                host.wait_for(g.LOCK_OPTION_2)
                if sig is not None:
                    os.kill(host.pid, sig)
                took, got = wait_exit_timed(host.pid, 10)
                host.status = 0
                while host.err_fd is not None and host.pump(0.2) is not None:
                    pass
                self.assertEqual(got, code)
                self.assertLess(took, within)
                # The sysop reads the lock wait's note, then why the node ended.
                self.assertEqual(host.err.decode().splitlines(), sysop_lines(3, MAINTENANCE_NOTE, line))
                # The maintainer is alive: its lock file stays, the player file is as it was.
                self.assertTrue(os.path.exists(self.path("MAINT.$$$")))
                self.assertEqual(self.read("GORBLYS.DAT"), self.players)


if __name__ == "__main__":
    unittest.main()
