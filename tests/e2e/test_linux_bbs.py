"""The door under the Linux BBSes of today, through the real binary: DOOR.SYS naming its
connection on line 1 (COM0:STDIO, COM0:SOCKET n), DOOR32.SYS with an inherited telnet socket,
the telnet protocol on such a socket (with Debian's telnet client as the caller), and callers
who send the byte sequences of the sysop's function keys in every way a caller can be connected."""
import os
import socket
import subprocess
import time
import unittest

from harness import (GORBLY, STATUS_LABELS, Caller, SysopTerminal, Terminal, base_env, children, door32_sys, door_sys,
                     hang_up, tcp_pair, tcp_receive_queue, temp_dir, wait_until_read)
from harness.caller import FKEY_SEQUENCES
from harness.game import SYSOP_FAREWELL, answer_adults_question, new_player, quit_game

TELNET = "/usr/bin/telnet"

IAC, WILL, WONT, DO, DONT, SB, SE = b"\xff", b"\xfb", b"\xfc", b"\xfd", b"\xfe", b"\xfa", b"\xf0"


class Run:
    """One run of the door with its caller: the door as a plain process (the caller on a
    socket), on the sysop's terminal (the caller on descriptor 3), or with the caller on the
    terminal the program runs on."""

    def __init__(self, test, caller, proc=None, sysop=None, term=None):
        self.test, self.caller, self.proc, self.sysop, self.term = test, caller, proc, sysop, term
        test.addCleanup(self.stop)

    @property
    def pid(self):
        return (self.proc or self.sysop or self.term).pid

    def alive(self):
        if self.proc:
            return self.proc.poll() is None
        holder = self.sysop or self.term
        pid, status = os.waitpid(holder.pid, os.WNOHANG)
        if pid:
            holder.status = status
            return False
        return True

    def wait_exit(self, timeout=15):
        if self.proc:
            code = self.proc.wait(timeout)
            self.caller.drain()
            return code
        return (self.sysop or self.term).wait_exit(timeout)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for holder in (self.sysop, self.term):
            if holder is not None:
                holder.kill_quietly()
        if self.caller is not self.term:
            hang_up(self.caller)


class LinuxBbsCase(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir()

    def on_socket_as_stdio(self, args, env=None):
        """The door with the caller's TCP socket as its standard input and output."""
        door, caller_sock = tcp_pair()
        proc = subprocess.Popen([GORBLY] + args + ["/DATA=" + self.dir], stdin=door, stdout=door,
                                stderr=subprocess.DEVNULL, env=base_env(env))
        door.close()
        return Run(self, Caller.on_socket(caller_sock), proc=proc)

    def on_inherited_socket(self, args, env=None):
        """The door on the sysop's terminal with the caller's socket as descriptor 3."""
        door, caller_sock = tcp_pair()
        sysop = SysopTerminal(args + ["/DATA=" + self.dir], base_env(env), caller_fd=door.fileno())
        door.close()
        caller = Caller.on_socket(caller_sock)
        caller.beside = sysop.pump_now
        return Run(self, caller, sysop=sysop)

    def on_own_terminal(self, args, env=None):
        """The door on a pseudo-terminal that is the caller's: what it shows is the caller's screen."""
        term = Terminal(args + ["/DATA=" + self.dir], env=dict({"GORBLY_SEED": "7"}, **(env or {})))
        term.close = lambda: None
        return Run(self, term, term=term)

    def assert_player_saved(self, name):
        with open(os.path.join(self.dir, "GORBLYS.DAT"), "rb") as f:
            self.assertIn(name.encode(), f.read())


class DoorSysNamesTheConnection(LinuxBbsCase):
    """DOOR.SYS line 1 COM0:STDIO or COM0:SOCKET n, without GORBLY_FOSSIL."""

    def test_com0_stdio_on_a_socket_handed_over_as_stdio_plays_a_round(self):
        run = self.on_socket_as_stdio(["/F=" + door_sys(self.dir, "COM0:STDIO")])
        answer_adults_question(run.caller)
        new_player(run.caller)
        self.assertIn("Quit Gorbly Boy", run.caller.text())
        quit_game(run.caller)
        self.assertEqual(run.wait_exit(), 0)
        for label in STATUS_LABELS:
            self.assertNotIn(label, run.caller.raw)
        self.assert_player_saved("John Smith")

    def test_com0_stdio_on_the_programs_terminal_plays_without_a_local_console(self):
        run = self.on_own_terminal(["/F=" + door_sys(self.dir, "COM0:STDIO")])
        answer_adults_question(run.caller)
        new_player(run.caller)
        quit_game(run.caller)
        self.assertEqual(run.wait_exit(), 0)
        for label in STATUS_LABELS:
            self.assertNotIn(label, run.term.raw)
        # Only the caller's copy of each screen arrives, never a second, local one.
        self.assertEqual(run.term.raw.count(b"Do you still wish to continue"), 1)

    def test_com0_socket_with_an_inherited_socket_plays_beside_the_sysop(self):
        for line1 in ("COM0:SOCKET3", "COM0:SOCKET 3"):
            with self.subTest(line1=line1):
                self.dir = temp_dir()
                run = self.on_inherited_socket(["/F=" + door_sys(self.dir, line1)])
                answer_adults_question(run.caller)
                new_player(run.caller)
                run.sysop.wait_for("Command>")
                self.assertIn("User: John Smith", run.sysop.row_text(25))
                quit_game(run.caller)
                self.assertEqual(run.wait_exit(), 0)
                for label in STATUS_LABELS:
                    self.assertNotIn(label, run.caller.raw)

    def test_com0_socket_naming_no_open_descriptor_cannot_open_its_port(self):
        sysop = SysopTerminal(["/F=" + door_sys(self.dir, "COM0:SOCKET 99"), "/DATA=" + self.dir], base_env())
        sysop.wait_for("Failure turning on comport: 0")
        self.assertEqual(sysop.wait_exit(), 1)


class Door32TelnetSocket(LinuxBbsCase):
    """DOOR32.SYS type 2: the caller's telnet connection inherited as a descriptor."""

    def on_telnet_socket(self, switch=None, env=None):
        door, caller_sock = tcp_pair()
        args = switch or ["/D32=" + door32_sys(self.dir, 2, 3)]
        sysop = SysopTerminal(args + ["/DATA=" + self.dir], base_env(env), caller_fd=door.fileno())
        door.close()
        caller = Caller.on_socket(caller_sock, telnet=True)
        caller.beside = sysop.pump_now
        return Run(self, caller, sysop=sysop)

    def test_plays_a_round_beside_the_sysop(self):
        run = self.on_telnet_socket()
        answer_adults_question(run.caller)
        new_player(run.caller)
        run.sysop.wait_for("Command>")
        self.assertIn("User: Jane Caller", run.sysop.row_text(25))
        self.assertIn("\x1b[", run.caller.raw.decode("latin-1"))  # the file's emulation 1: ANSI
        quit_game(run.caller)
        self.assertEqual(run.wait_exit(), 0)
        for label in STATUS_LABELS:
            self.assertNotIn(label, run.caller.raw)
        self.assert_player_saved("Jane Caller")

    def test_data_ffh_goes_to_the_caller_doubled(self):
        for name, start in (("DOOR32.SYS type 2", lambda: self.on_telnet_socket()),
                            ("GORBLY_FOSSIL=telnet:3",
                             lambda: self.on_telnet_socket(["/F=" + door_sys(self.dir)], {"GORBLY_FOSSIL": "telnet:3"}))):
            with self.subTest(name):
                self.dir = temp_dir()
                run = start()
                answer_adults_question(run.caller)
                run.caller.wait_for("Name:")
                run.caller.wait_idle(run.pid)
                before = len(run.caller.raw)
                # A data FFh typed into the name field is echoed: IAC IAC in, IAC IAC out.
                run.caller.send(b"\x19A" + IAC + IAC + b"B")
                self.assertTrue(run.caller.wait_raw(b"A\xff\xffB", start=before), run.caller.raw[before:])
                run.caller.wait_idle(run.pid)
                echoed = bytes(run.caller.raw[before:])
                self.assertEqual(echoed.count(b"\xff"), 2, echoed)
                run.caller.send(b"\x19Tester\r")
                run.caller.wait_for("Tester, are you sure (y/n)?")
                run.caller.send(b"n")
                run.caller.wait_for("Name:")
                run.caller.send(b"\x19\r")  # a blank name leaves the game
                self.assertEqual(run.wait_exit(), 0)

    def test_a_plain_descriptor_sends_ffh_as_it_is(self):
        run = self.on_inherited_socket(["/F=" + door_sys(self.dir)], {"GORBLY_FOSSIL": "fd:3"})
        answer_adults_question(run.caller)
        run.caller.wait_for("Name:")
        run.caller.wait_idle(run.pid)
        before = len(run.caller.raw)
        run.caller.send(b"\x19A\xffB")
        self.assertTrue(run.caller.wait_raw(b"A\xffB", start=before), run.caller.raw[before:])

    def test_negotiations_from_the_client_never_show_up_as_keys(self):
        run = self.on_telnet_socket()
        run.caller.wait_for("continue [No]?")
        # What clients send on connecting and later, split across sends and mid-command. Any
        # byte of it read as a key would answer the question with No and end the program.
        for chunk in (IAC + DO + b"\x03" + IAC + WILL + b"\x18" + IAC + WILL + b"\x1f",
                      IAC, WILL, b"\x20", IAC + WONT + b"\x21" + IAC + DONT + b"\x22",
                      IAC + SB + b"\x1f\x00\x50", b"\x00\x18" + IAC, SE,
                      IAC + SB + b"\x18\x00xterm-256color" + IAC + SE,
                      IAC + b"\xf1" + IAC + b"\xf6" + IAC + b"\xf4" + IAC + b"\xf3" + IAC + b"\xf9"):
            run.caller.send(chunk)
            run.caller.wait_idle(run.pid)  # each chunk a read of its own
        self.assertTrue(run.alive())
        self.assertNotIn(b"No", run.caller.raw.split(b"continue [No]?")[-1])
        run.caller.send(b"y")
        run.caller.wait_for("Name:")
        # Inside the name field too, around the letters typed; Enter as a telnet client sends it.
        run.caller.send(b"\x19Te" + IAC + WILL + b"\x01" + b"st" + IAC + SB + b"\x1f\x00\x50\x00\x18" + IAC + SE
                        + b"er\r\n")
        run.caller.wait_for("Tester, are you sure (y/n)?")
        run.caller.send(b"y")
        run.caller.wait_for("Press ENTER to continue")
        run.caller.send(b"\r\x00")
        run.caller.wait_for("Command>")
        quit_game(run.caller)
        self.assertEqual(run.wait_exit(), 0)
        self.assert_player_saved("Tester")

    def test_handle_that_is_open_but_no_socket_ends_like_a_missing_drop_file(self):
        # Descriptor 1 is the sysop's terminal: open, but no socket.
        path = door32_sys(self.dir, 2, 1)
        sysop = SysopTerminal(["/D32=" + path, "/DATA=" + self.dir], base_env())
        sysop.wait_for("Unable to open " + path + "!")
        self.assertEqual(sysop.wait_exit(), 2)

    def test_type_0_is_a_local_run_on_the_sysops_console(self):
        term = Terminal(["/D32=" + door32_sys(self.dir, 0, 0), "/DATA=" + self.dir])
        term.wait_for("continue [No]?")
        self.assertIn("User: Jane Caller", term.row_text(25))
        term.send("\r")
        self.assertEqual(term.wait_exit(), 0)


def telnet_command(test, client, command):
    """The telnet client's escape (^]) and a command at its telnet> prompt, carried out: the
    client has read the line and sleeps again, what it sends for it sent."""
    prompts = client.raw.count(b"telnet>")
    client.send(b"\x1d")
    end = time.time() + 5
    while client.raw.count(b"telnet>") == prompts and time.time() < end:
        client.pump(0.05)
    test.assertGreater(client.raw.count(b"telnet>"), prompts)
    client.send(command.encode() + b"\r")
    client.wait_idle()


def listening(port):
    """Whether a TCP socket listens on the port (read from /proc, without connecting)."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == "0A":
                return True
    return False


class RealTelnetClient(LinuxBbsCase):
    """Debian's telnet client as the caller, on a pseudo-terminal of its own; the door gets
    the accepted connection through DOOR32.SYS."""

    def start(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.client = Terminal(["127.0.0.1", str(listener.getsockname()[1])], program=TELNET)
        self.addCleanup(self.stop_client)
        conn, _ = listener.accept()
        listener.close()
        self.door_end = (conn.getsockname(), conn.getpeername())
        path = door32_sys(self.dir, 2, conn.fileno())
        self.door = subprocess.Popen([GORBLY, "/D32=" + path, "/DATA=" + self.dir], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=base_env(),
                                     pass_fds=(conn.fileno(),))
        conn.close()
        self.addCleanup(self.stop_door)

    def stop_client(self):
        self.client.kill_quietly()

    def stop_door(self):
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()

    def telnet_command(self, command):
        telnet_command(self, self.client, command)

    def test_plays_a_round_and_its_negotiations_never_become_keys(self):
        self.start()
        self.client.wait_for("continue [No]?")
        # Character at a time: the client sends DO SUPPRESS-GO-AHEAD and DO ECHO now, while the
        # door waits for the answer; then more commands of its own.
        self.telnet_command("mode character")
        for command in ("send ayt", "send nop", "send brk", "send ip", "send ga"):
            self.telnet_command(command)
        wait_until_read(self.door.pid, lambda: tcp_receive_queue(*self.door_end))
        self.assertIsNone(self.door.poll())
        self.client.send(b"y")
        self.client.wait_for("Name:")
        self.client.send(b"\x19Telnetter\r")  # Enter goes out as CR NUL
        self.client.wait_for("Telnetter, are you sure (y/n)?")
        self.client.send(b"y")
        self.client.wait_for("Press ENTER to continue")
        self.client.send(b"\r")
        self.client.wait_for("Command>")
        quit_game(self.client)
        self.assertEqual(self.door.wait(15), 0)
        self.client.wait_for("Connection closed by foreign host")
        self.assert_player_saved("Telnetter")


class TryItWithSocat(LinuxBbsCase):
    """The README's way to try the door: socat serves it on a TCP port, with a DOOR32.SYS
    naming socket 0 (socat hands the door one end of a socket pair as its standard input
    and output), and Debian's telnet client calls in."""

    def test_socat_serves_the_door_to_a_telnet_client(self):
        path = door32_sys(self.dir, 2, 0)
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        server = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port,
                                   "EXEC:%s /D32=%s /DATA=%s" % (GORBLY, path, self.dir)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=base_env())
        self.addCleanup(lambda: (server.kill(), server.wait()))
        # Waiting for the listening socket without connecting: socat would start a door for a probe.
        end = time.time() + 5
        while not listening(port) and time.time() < end:
            time.sleep(0.05)
        self.assertTrue(listening(port))
        client = Terminal(["127.0.0.1", str(port)], program=TELNET)
        self.addCleanup(client.kill_quietly)
        client.wait_for("continue [No]?")
        telnet_command(self, client, "mode character")
        client.send(b"y")
        new_player(client)
        quit_game(client)
        client.wait_for("Connection closed by foreign host")
        self.assert_player_saved("Jane Caller")


class CallersFunctionKeysAreOrdinaryKeys(LinuxBbsCase):
    """In every way a caller can be connected, F1 to F4 from the caller's side run nothing:
    no farewell (F1), no hang-up (F2), no shell (F3), no chat (F4), no end. The shell is
    switched on, so an F3 that reached the sysop's handler would start one."""

    SHELL_ON = {"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh"}

    def check(self, run, sysop_console=False):
        answer_adults_question(run.caller)
        run.caller.wait_for("Name:")
        for seq in FKEY_SEQUENCES:
            run.caller.send(seq)
            run.caller.wait_idle(run.pid)  # each key a read of its own
        # The name field took each as a caller's key (the escape sequences are dropped whole, the
        # NUL forms match no editing key): the game goes on with the name typed after them, and
        # nothing else happened.
        new_player(run.caller, "Tester")
        self.assertTrue(run.alive())
        self.assertEqual(children(run.pid), [])
        self.assertFalse(getattr(run.caller, "eof", False))
        self.assertNotIn(SYSOP_FAREWELL, run.caller.text())
        if sysop_console:
            run.sysop.wait_for("Command>")
            self.assertIn("User: ", run.sysop.row_text(25))
        quit_game(run.caller)
        self.assertEqual(run.wait_exit(), 0)
        self.assertNotIn(SYSOP_FAREWELL.encode(), bytes(run.caller.raw))
        self.assert_player_saved("Tester")

    def test_stdio_on_the_programs_terminal(self):
        self.check(self.on_own_terminal(["/F=" + door_sys(self.dir)], dict(self.SHELL_ON, GORBLY_FOSSIL="stdio")))

    def test_stdio_on_a_socket(self):
        self.check(self.on_socket_as_stdio(["/F=" + door_sys(self.dir)], dict(self.SHELL_ON, GORBLY_FOSSIL="stdio")))

    def test_inherited_descriptor(self):
        self.check(self.on_inherited_socket(["/F=" + door_sys(self.dir)], dict(self.SHELL_ON, GORBLY_FOSSIL="fd:3")),
                   True)

    def test_telnet_descriptor(self):
        self.check(self.on_inherited_socket(["/F=" + door_sys(self.dir)], dict(self.SHELL_ON, GORBLY_FOSSIL="telnet:3")),
                   True)

    def test_door_sys_com0_stdio_on_the_programs_terminal(self):
        self.check(self.on_own_terminal(["/F=" + door_sys(self.dir, "COM0:STDIO")], self.SHELL_ON))

    def test_door_sys_com0_stdio_on_a_socket(self):
        self.check(self.on_socket_as_stdio(["/F=" + door_sys(self.dir, "COM0:STDIO")], self.SHELL_ON))

    def test_door_sys_com0_socket(self):
        self.check(self.on_inherited_socket(["/F=" + door_sys(self.dir, "COM0:SOCKET 3")], self.SHELL_ON), True)

    def test_door32_telnet_socket(self):
        self.check(self.on_inherited_socket(["/D32=" + door32_sys(self.dir, 2, 3)], self.SHELL_ON), True)

    def test_local_door_sys_on_the_sysops_own_terminal_keeps_the_sysops_keys(self):
        # No caller at all: the terminal is the sysop's console, and F1 is the sysop's.
        term = Terminal(["/F=" + door_sys(self.dir, "COM0:"), "/DATA=" + self.dir])
        term.wait_for("continue [No]?")
        self.assertIn("User: John Smith", term.row_text(25))
        term.send(b"\x1bOP")
        term.wait_for(SYSOP_FAREWELL)
        self.assertEqual(term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
