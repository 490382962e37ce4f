"""Remote callers through the real binary: on a TCP socket handed over as standard input and
output, on an inherited socket beside the sysop's terminal, and on a pseudo-terminal standing
in for a serial port driven by the door's own UART driver."""
import os
import signal
import subprocess
import time
import unittest

from harness import (GORBLY, STATUS_LABELS, Caller, SysopTerminal, Terminal, base_env, door_sys, dorinfo, end_door,
                     hang_up, tcp_pair, temp_dir)
from harness.game import play_to_main_menu


class StdioCaller(unittest.TestCase):
    """GORBLY_FOSSIL=stdio with the caller's TCP socket as standard input and output."""

    def start(self, dropfile_switch):
        self.dir = temp_dir()
        door, caller_sock = tcp_pair()
        self.proc = subprocess.Popen([GORBLY, dropfile_switch(self.dir), "/DATA=" + self.dir], stdin=door,
                                     stdout=door, stderr=subprocess.PIPE, env=base_env({"GORBLY_FOSSIL": "stdio"}))
        door.close()
        self.caller = Caller.on_socket(caller_sock)
        self.addCleanup(self.stop)

    def stop(self):
        end_door(self.proc, self.caller)

    def quit(self):
        self.caller.send(b"Q")
        self.caller.wait_for("quit [Yes]?")
        self.caller.send(b"\r")
        self.assertEqual(self.proc.wait(10), 0)
        self.caller.drain()

    def test_ansi_caller_plays_from_the_adults_question_to_the_main_menu(self):
        self.start(lambda d: "/F=" + door_sys(d))
        play_to_main_menu(self.caller)
        self.assertIn(b"\x1b[", self.caller.raw)
        # The caller's terminal shows the menu in colour, as ANSI draws it.
        self.assertIn("Quit Gorbly Boy", self.caller.text())
        self.quit()
        for label in STATUS_LABELS:
            self.assertNotIn(label, self.caller.raw)
        with open(os.path.join(self.dir, "GORBLYS.DAT"), "rb") as f:
            self.assertIn(b"John Smith", f.read())

    def test_plain_caller_receives_no_escape_byte(self):
        self.start(lambda d: "/D=" + dorinfo(d, 0))
        play_to_main_menu(self.caller)
        self.quit()
        self.assertNotIn(b"\x1b", self.caller.raw)
        self.assertNotIn(b"\x16", self.caller.raw)

    def test_avatar_caller_receives_avatar_codes(self):
        self.start(lambda d: "/D=" + dorinfo(d, 2))
        # pyte does not speak AVATAR: look for the prompts in the raw bytes.
        self.assertTrue(self.caller.wait_raw(b"continue [No]? "), self.caller.raw)
        self.caller.send(b"y")
        self.assertTrue(self.caller.wait_raw(b"Name: "))
        self.caller.send(b"\r")
        self.assertTrue(self.caller.wait_raw(b"are you sure (y/n)? "))
        confirmed = len(self.caller.raw)
        self.caller.send(b"y")
        # The ENTER prompt gives each letter its own colour; its last star is in colour 8.
        self.assertTrue(self.caller.wait_raw(b"\x16\x01\x08*", start=confirmed))
        self.caller.send(b"\r")
        self.assertTrue(self.caller.wait_raw(b"Command> ", start=confirmed))
        self.assertIn(b"\x16\x01", self.caller.raw)  # AVATAR colour
        self.assertIn(b"\x0c", self.caller.raw)      # AVATAR clear screen
        self.assertNotIn(b"\x1b", self.caller.raw)
        self.quit()


class InheritedSocketCaller(unittest.TestCase):
    """GORBLY_FOSSIL=fd:3: the caller on an inherited socket, the sysop on the terminal."""

    def start(self, extra_args=()):
        self.dir = temp_dir()
        door, caller_sock = tcp_pair()
        self.sysop = SysopTerminal(["/F=" + door_sys(self.dir), "/DATA=" + self.dir] + list(extra_args),
                                   base_env({"GORBLY_FOSSIL": "fd:3"}), caller_fd=door.fileno())
        door.close()
        self.caller = Caller.on_socket(caller_sock)
        self.caller.beside = self.sysop.pump_now
        self.addCleanup(self.stop)

    def stop(self):
        self.sysop.kill_quietly()
        hang_up(self.caller)

    def to_main_menu(self):
        play_to_main_menu(self.caller)
        self.sysop.wait_for("Command>")

    def assert_player_saved(self):
        with open(os.path.join(self.dir, "GORBLYS.DAT"), "rb") as f:
            self.assertIn(b"John Smith", f.read())

    def test_sysop_sees_the_status_row_which_never_reaches_the_caller(self):
        self.start()
        self.to_main_menu()
        self.assertIn("User: John Smith", self.sysop.row_text(25))
        self.assertIn("Com: 1", self.sysop.row_text(25))
        self.caller.wait_idle(self.sysop.pid)
        for label in STATUS_LABELS:
            self.assertNotIn(label, self.caller.raw)

    def test_caller_hanging_up_in_the_main_menu_is_carrier_loss(self):
        self.start()
        self.to_main_menu()
        self.caller.close()
        self.assertEqual(self.sysop.wait_exit(15), 3)
        self.assertIn("No carrier detected on remote comport (1)..  Exiting..", self.sysop.text())
        self.assert_player_saved()

    def test_sighup_in_the_main_menu_is_carrier_loss(self):
        self.start()
        self.to_main_menu()
        os.kill(self.sysop.pid, signal.SIGHUP)
        self.assertEqual(self.sysop.wait_exit(15), 3)
        self.assertIn("No carrier detected on remote comport (1)..  Exiting..", self.sysop.text())
        self.assert_player_saved()

    def test_f2_hangs_the_caller_up_and_ends_with_zero(self):
        self.start()
        self.to_main_menu()
        self.caller.wait_idle(self.sysop.pid)
        sent_before = len(self.caller.raw)
        self.sysop.send("\x1bOQ")  # F2
        self.assertEqual(self.sysop.wait_exit(15), 0)
        # The caller's connection is closed and no modem command was sent on it.
        end = time.time() + 5
        while not self.caller.eof and time.time() < end:
            self.caller.pump(0.1)
        self.assertTrue(self.caller.eof)
        self.assertNotIn(b"+++", self.caller.raw[sent_before:])
        self.assert_player_saved()


class OwnUartOnAPseudoTerminal(unittest.TestCase):
    """No FOSSIL: the own UART driver on COM1, a pseudo-terminal standing in for the device."""

    def start(self):
        self.dir = temp_dir()
        master, slave = os.openpty()
        slave_path = os.ttyname(slave)
        # Held open until the end: a master without any open slave reads as an error.
        self.addCleanup(os.close, slave)
        self.sysop = SysopTerminal(["/F=" + door_sys(self.dir), "/DATA=" + self.dir],
                                   base_env({"GORBLY_COM1": slave_path}))
        self.caller = Caller.on_pty(master)
        self.caller.beside = self.sysop.pump_now
        self.addCleanup(self.stop)

    def stop(self):
        self.sysop.kill_quietly()
        hang_up(self.caller)

    def test_caller_plays_and_f2_sends_the_modem_escape_and_hang_up(self):
        self.start()
        play_to_main_menu(self.caller)
        self.caller.wait_idle(self.sysop.pid)
        sent_before = len(self.caller.raw)
        start = time.time()
        self.sysop.send("\x1bOQ")  # F2
        # DTR means nothing to a pseudo-terminal, so the carrier stays: "+++", the guard time, "ATH".
        self.assertTrue(self.caller.wait_raw(b"+++", timeout=5))
        plus_at = time.time()
        self.assertTrue(self.caller.wait_raw(b"ATH\r", timeout=5))
        ath_at = time.time()
        self.assertEqual(bytes(self.caller.raw[sent_before:]), b"+++ATH\r")
        self.assertGreaterEqual(plus_at - start, 0.2)
        self.assertGreaterEqual(ath_at - plus_at, 0.9)
        self.assertEqual(self.sysop.wait_exit(10), 0)


class CallerOnTheProgramsTerminal(unittest.TestCase):
    """GORBLY_FOSSIL=stdio under a pseudo-terminal: the caller is on the terminal the program
    runs on, so there is no local console on it."""

    def test_caller_plays_without_status_row_or_local_screen(self):
        directory = temp_dir()
        term = Terminal(["/F=" + door_sys(directory), "/DATA=" + directory], env={"GORBLY_FOSSIL": "stdio"})
        for prompt, key in (("continue [No]?", "y"), ("Name:", "\r"), ("are you sure (y/n)?", "y"),
                            ("Press ENTER to continue", "\r"), ("Command>", "Q"), ("quit [Yes]?", "\r")):
            term.wait_for(prompt)
            term.send(key)
        self.assertEqual(term.wait_exit(), 0)
        for label in STATUS_LABELS:
            self.assertNotIn(label, term.raw)
        # Only the caller's copy of each screen arrives, never a second, local one.
        self.assertEqual(term.raw.count(b"Do you still wish to continue"), 1)


class PortThatDoesNotExist(unittest.TestCase):
    def test_failure_message_in_light_red_and_exit_code_one(self):
        directory = temp_dir()
        env = base_env({"GORBLY_COM2": os.path.join(directory, "no-such-device")})
        sysop = SysopTerminal(["/F=" + door_sys(directory, "COM2:"), "/DATA=" + directory], env)
        sysop.wait_for("Failure turning on comport: 2")
        self.assertEqual(sysop.wait_exit(), 1)
        for row in range(1, 26):
            line = sysop.row_text(row)
            if "Failure turning on comport: 2" in line:
                col = line.index("Failure") + 1
                cell = sysop.cell(row, col)
                self.assertEqual(cell.fg, "red")
                self.assertTrue(cell.bold)
                break


if __name__ == "__main__":
    unittest.main()
