"""The door started the way the Linux BBSes of today start a native door, through the real
binary: a pseudo-terminal from forkpty on standard input and output with standard error a pipe
to the host's log, a relay socket named on the command line, DOOR32.SYS with no handle, and the
settings a sysop may get wrong. No serial device may be touched unless one is named."""
import os
import shutil
import signal
import socket
import subprocess
import time
import unittest

from harness import (GORBLY, STATUS_LABELS, Caller, PtyHost, Terminal, base_env, door32_sys, door_sys, lf_door_sys,
                     magicka_door_sys, sysop_lines, temp_dir, wait_exit_timed)
from harness.game import play_to_main_menu, read_players

STRACE = shutil.which("strace")


def traced(argv, log):
    """argv run under strace, every file-name system call of every thread written to log."""
    return [STRACE, "-f", "-qq", "-e", "trace=%file", "-o", log] + argv


def traced_env(extra=None):
    """The environment of a run under strace: a sanitizer build's leak check cannot work
    under a tracer, so it is left out there."""
    env = base_env(extra)
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    return env


def serial_devices_opened(log):
    """The lines of an strace log that open a /dev/ttyS device (looking one up is no harm)."""
    with open(log) as f:
        return [line for line in f if "/dev/ttyS" in line and "open" in line]


def into_the_couch_scene(caller):
    """Plays to the main menu, then digs through the couch: returns once its 9-second pause
    has begun."""
    play_to_main_menu(caller)
    caller.send(b"5")
    caller.wait_for("You shove your arm deep")


def lucky_finds_saved(directory):
    """Today's couch digs of John Smith as the player file holds them."""
    players = [p for p in read_players(os.path.join(directory, "GORBLYS.DAT")) if p["BbsUserName"] == "John Smith"]
    return players[0]["Counters"][5] if players else None


class TheEndOfTheCallDuringAScene(unittest.TestCase):
    """The host hangs up while the couch scene pauses: the door ends within a second, through
    its exit steps, with the player saved (today's dig counted)."""

    def host_on_pty(self, args, sig):
        directory = temp_dir()
        door = PtyHost(args(directory) + ["/DATA=" + directory], base_env())
        self.addCleanup(door.kill_quietly)
        into_the_couch_scene(door)
        os.kill(door.pid, sig)
        took, code = wait_exit_timed(door.pid, 10)
        door.status = 0
        return directory, took, code, door

    def test_synchronet_standard_io_hang_up_and_termination(self):
        # Synchronet sends SIGHUP, then SIGTERM 5 s later: either must end the door at once.
        endings = ((signal.SIGHUP, 3, "No carrier detected on remote comport (1)..  Exiting.."),
                   (signal.SIGTERM, 0, "Ended by a termination request (SIGTERM)"))
        for sig, want, line in endings:
            with self.subTest(signal=sig):
                directory, took, code, door = self.host_on_pty(lambda d: ["/F=" + lf_door_sys(d)], sig)
                self.assertEqual(code, want)
                self.assertLess(took, 1.0)
                self.assertEqual(lucky_finds_saved(directory), 1)
                while door.err_fd is not None and door.pump(0.2) is not None:
                    pass
                # The scene was cut short, and the host's log says why the door ended.
                self.assertNotIn(b"gooey wallet", door.raw.lower())
                self.assertEqual(door.err.decode().splitlines(), sysop_lines(3, line))

    def test_enigma_door32_type_2_without_a_handle_on_its_pty(self):
        directory, took, code, door = self.host_on_pty(lambda d: ["/D32=" + door32_sys(d, 2, -1, host="enigma")],
                                                       signal.SIGHUP)
        self.assertEqual(code, 3)
        self.assertLess(took, 1.0)
        self.assertEqual(lucky_finds_saved(directory), 1)
        # The caller played on the pty without the sysop's console.
        for label in STATUS_LABELS:
            self.assertNotIn(label, door.raw)

    def test_synchronet_socket_io_caller_closes_the_socket(self):
        directory = temp_dir()
        door_end, caller_end = socket.socketpair()
        fd = door_end.fileno()
        door = subprocess.Popen([GORBLY, "/F=" + lf_door_sys(directory), "/DATA=" + directory],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                pass_fds=(fd,), env=base_env({"GORBLY_FOSSIL": "fd:%d" % fd}))
        door_end.close()
        caller = Caller.on_socket(caller_end)
        try:
            into_the_couch_scene(caller)
            caller_end.close()
            took, code = wait_exit_timed(door.pid, 10)
        finally:
            if door.poll() is None and door.returncode is None:
                door.kill()
        err = door.stderr.read().decode()
        door.stderr.close()
        door.returncode = code
        self.assertEqual(code, 3)
        self.assertLess(took, 1.0)
        self.assertEqual(lucky_finds_saved(directory), 1)
        self.assertEqual(err.splitlines(), sysop_lines(3, "No carrier detected on remote comport (1)..  Exiting.."))


@unittest.skipUnless(STRACE, "strace is missing; tools/setup.sh installs it")
class SynchronetStandardIo(unittest.TestCase):
    """Synchronet's "Standard" I/O: a pty from forkpty, DOOR.SYS line 1 COM1: with LF line ends,
    no setting in the environment."""

    def test_caller_plays_on_the_pty_and_no_serial_device_is_touched(self):
        directory = temp_dir()
        log = os.path.join(directory, "strace.log")
        door = PtyHost(["/F=" + lf_door_sys(directory), "/DATA=" + directory], traced_env(),
                       wrapper=traced([], log))
        self.addCleanup(door.kill_quietly)
        play_to_main_menu(door)
        door.send(b"Q")
        door.wait_for("quit [Yes]?")
        door.send(b"\r")
        self.assertEqual(door.wait_exit(), 0)
        # The caller got the game and never the sysop's status row.
        for label in STATUS_LABELS:
            self.assertNotIn(label, door.raw)
        self.assertEqual(serial_devices_opened(log), [])
        with open(os.path.join(directory, "GORBLYS.DAT"), "rb") as f:
            self.assertIn(b"John Smith", f.read())


@unittest.skipUnless(STRACE, "strace is missing; tools/setup.sh installs it")
class SettingsThatNameNothing(unittest.TestCase):
    """A setting that names something that is not there ends the door with exit code 1 and
    a line on standard error, with standard input from /dev/null; no /dev/ttyS* is opened."""

    def test_each_wrong_setting_is_exit_code_one_with_its_line_on_stderr(self):
        not_a_port = ["Failure turning on comport: 1",
                      "the device /dev/null of COM1 is not a terminal (a serial line or a pseudo-terminal)"]
        cases = [
            ({"GORBLY_FOSSIL": "fd:9"}, ["GORBLY_FOSSIL=fd:9: descriptor 9 is not open"]),
            ({"GORBLY_FOSSIL": "telnet:9"}, ["GORBLY_FOSSIL=telnet:9: descriptor 9 is not open"]),
            ({"GORBLY_FOSSIL": "sockets"},
             ["GORBLY_FOSSIL=sockets is not a caller's line (stdio, fd:N, telnet:N or none)"]),
            ({"GORBLY_COM1": "/dev/null"}, not_a_port),
            ({"GORBLY_FOSSIL": "none", "GORBLY_COM1": "/dev/null"}, not_a_port),
        ]
        for extra, lines in cases:
            with self.subTest(extra=extra):
                directory = temp_dir()
                log = os.path.join(directory, "strace.log")
                argv = traced([GORBLY, "/F=" + door_sys(directory), "/DATA=" + directory], log)
                run = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=traced_env(extra), timeout=20)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr.decode().splitlines(), sysop_lines(3, *lines))
                self.assertEqual(serial_devices_opened(log), [])


class WithoutAnyTerminal(unittest.TestCase):
    """Standard input from /dev/null and no terminal anywhere: every ending that the console
    would show is a line on standard error, with the exit code the README gives."""

    def test_each_ending_prints_its_line_on_stderr(self):
        data = temp_dir()
        usage = ("Usage: gorbly /F=DOOR.SYS (or /D= /C= /G= /S= /PCB= /TRI= /D32= with that drop file), "
                 "or /L to play locally; /? on a terminal shows every switch")
        no_device = os.path.join(data, "no-such-device")
        gone = os.path.join(data, "gone")
        cases = [
            ("unknown switch", ["/X"], {}, 0, sysop_lines(None, "Unknown parameter #1 (/X)!", usage)),
            ("no switch at all", [], {}, 0, sysop_lines(None, usage)),
            ("missing drop file", ["/F=/nonexistent"], {}, 2, sysop_lines(None, "Unable to open /nonexistent!")),
            ("missing port", ["/F=" + door_sys(temp_dir(), "COM2:"), "/DATA=" + data], {"GORBLY_COM2": no_device},
             1, sysop_lines(3, "Failure turning on comport: 2",
                            "the device %s of COM2: No such file or directory" % no_device)),
            # The default line is standard input, which is at its end at once: no caller.
            ("caller's line at its end", ["/F=" + door_sys(temp_dir()), "/DATA=" + data], {}, 3,
             sysop_lines(3, "No carrier detected on remote comport (1)..  Exiting..")),
            # A run-time error: the data directory is not there; the sysop reads which and why.
            ("data directory missing", ["/F=" + door_sys(temp_dir()), "/DATA=" + gone], {}, 3,
             sysop_lines(None, "*>> System error 3 (see ERROR.LOG in GB dir) <<*",
                         "cannot enter the folder %s: No such file or directory" % gone)),
        ]
        for name, args, extra, code, lines in cases:
            with self.subTest(name):
                run = subprocess.run([GORBLY] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=base_env(extra), timeout=20)
                self.assertEqual(run.stderr.decode().splitlines(), lines)
                self.assertEqual(run.returncode, code)

    def test_drop_file_without_the_callers_time_says_so(self):
        # A caller who stays connected (a socket as standard input and output), so the end
        # comes from the time the drop file did not give.
        door, caller = socket.socketpair()
        self.addCleanup(caller.close)
        args = [GORBLY, "/F=" + self.short_door_sys(temp_dir()), "/DATA=" + temp_dir()]
        with door:
            run = subprocess.run(args, stdin=door, stdout=door, stderr=subprocess.PIPE, env=base_env(), timeout=20)
        lines = sysop_lines(None, "DOOR.SYS ended at line 12; no time left for the caller") + \
            sysop_lines(3, "Your time has expired here!")
        self.assertEqual(run.stderr.decode().splitlines(), lines)
        self.assertEqual(run.returncode, 4)

    def test_a_console_on_stderrs_terminal_shows_the_line_once(self):
        # stdin, stdout and stderr all the sysop's terminal: the console has the message, and
        # stderr does not write it a second time over the screen.
        term = Terminal(["/F=/nonexistent"], env=base_env())
        term.wait_for("Unable to open /nonexistent!")
        self.assertEqual(term.wait_exit(), 2)
        self.assertEqual(term.raw.count(b"Unable to open /nonexistent!"), 1)

    @staticmethod
    def short_door_sys(directory):
        path = door_sys(directory)
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        short = os.path.join(directory, "SHORT.SYS")
        with open(short, "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines[:12]))
        return short


class MagickaStyle(unittest.TestCase):
    """Magicka: DOOR.SYS dates with "-", the door on a pty, the node number and the socket added
    to the command line, which the README's wrapper drops."""

    def start(self, seconds, minutes):
        bbs = temp_dir()
        magicka_door_sys(os.path.join(bbs, "node1"), seconds, minutes)
        wrapper = os.path.join(bbs, "magicka-gorbly.sh")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec "%s" "/F=%s/node$1/door.sys" "/DATA=%s"\n' % (GORBLY, bbs, bbs))
        os.chmod(wrapper, 0o755)
        # Magicka appends the node number and the socket.
        door = PtyHost(["1", "7"], base_env(), program=wrapper)
        self.addCleanup(door.kill_quietly)
        return door

    def test_the_caller_gets_the_minutes_of_the_file(self):
        door = self.start(2700, 45)
        play_to_main_menu(door)
        door.send(b"Q")
        door.wait_for("quit [Yes]?")
        door.send(b"\r")
        self.assertEqual(door.wait_exit(), 0)
        self.assertNotIn(b"expired", door.raw)

    def test_the_seconds_of_the_file_are_the_limit(self):
        # Three seconds and no minutes: the call lasts those seconds (the time limit is
        # checked in two-second steps), not nothing and not the fixture's 45 minutes.
        door = self.start(3, 0)
        started = time.time()
        door.wait_for("continue [No]?")
        door.wait_for("Your time has expired here!", timeout=10)
        took = time.time() - started
        self.assertEqual(door.wait_exit(), 4)
        self.assertGreater(took, 1.0)
        self.assertLess(took, 6.0)


class SysopConsoleOnAShortTerminal(unittest.TestCase):
    """The sysop's console on the common 80 x 24 terminal: the status row is its last row and
    the game's lines above it stay in view as they scroll."""

    def test_status_row_on_row_24_while_a_local_player_plays(self):
        directory = temp_dir()
        term = Terminal(["/L", "/DATA=" + directory], rows=24, env=base_env())
        term.wait_for("Enter your name:")
        self.assertIn("F1 Exit", term.row_text(24))
        term.send("\r")
        for prompt, key in (("continue [No]?", "y"), ("Name:", "\r"), ("are you sure (y/n)?", "y"),
                            ("Press ENTER to continue", "\r")):
            term.wait_for(prompt)
            term.send(key)
        term.wait_for("Command>")
        self.assertIn("F1 Exit", term.row_text(24))
        # The prompt the sysop answers is in view, just above the status row or higher.
        self.assertTrue(any("Command>" in term.row_text(r) for r in range(1, 24)))
        term.send("Q")
        term.wait_for("quit [Yes]?")
        term.send("\r")
        self.assertEqual(term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
