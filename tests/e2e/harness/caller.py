"""The caller: the far end of the door's line (a TCP socket, or the master of a pseudo-terminal
standing in for a serial port), shown by a VT100-style terminal and an ANSI-BBS one at once."""
import codecs
import os
import select
import socket

import pyte

from .proc import pty_input_pending, tcp_input_pending
from .terminal import AnsiBbsScreen, Screen, screen_text


# F1 to F4 as a caller's terminal may send them: VT application keypad, VT220/xterm, PC scan codes.
FKEY_SEQUENCES = [b"\x1bOP", b"\x1bOQ", b"\x1bOR", b"\x1bOS",
                  b"\x1b[11~", b"\x1b[12~", b"\x1b[13~", b"\x1b[14~",
                  b"\x00\x3b", b"\x00\x3c", b"\x00\x3d", b"\x00\x3e"]


def tcp_pair(nodelay=False, caller_nodelay=False):
    """A connected TCP connection on the loopback: (the door's end, the caller's end), with
    Nagle's algorithm off on the ends asked."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    door, _ = listener.accept()
    listener.close()
    for end, off in ((door, nodelay), (caller, caller_nodelay)):
        if off:
            end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return door, caller


class PtyLine:
    """The caller's side of a pseudo-terminal, with the calls of a socket, so that whatever
    reads a caller's socket reads a serial caller the same way."""

    def __init__(self, fd):
        self.fd = fd
        self.timeout = None

    def fileno(self):
        return self.fd

    def settimeout(self, seconds):
        self.timeout = seconds

    def sendall(self, data):
        while data:
            data = data[os.write(self.fd, data):]

    def recv(self, size):
        if not select.select([self.fd], [], [], self.timeout)[0]:
            raise socket.timeout()
        try:
            return os.read(self.fd, size)
        except OSError:  # the other side closed
            return b""

    def close(self):
        os.close(self.fd)


def line_pair(kind, nodelay=True):
    """The door's end (a descriptor to hand over) and the caller's end of a line: a loopback
    TCP connection (the caller's end without Nagle's algorithm) or a pseudo-terminal."""
    if kind == "pty":
        master, slave = os.openpty()
        return slave, PtyLine(master)
    door, caller = tcp_pair(nodelay, caller_nodelay=True)
    fd = os.dup(door.fileno())
    door.close()
    return fd, caller


class Caller(Screen):
    """One caller's terminal: the bytes the door sends, decoded (code page 437 unless said),
    shown by a VT100-style terminal (pyte as it is, which leaves the cursor where it was on
    ESC [2J) and by an ANSI-BBS one. Its text is the VT100-style one's. A telnet caller's
    screen shows a doubled FFh once, as a telnet client does."""

    whose = "the caller's screen"

    def __init__(self, line, encoding="cp437", telnet=False, rows=25, cols=80):
        self.sock = line
        self.telnet = telnet
        self.vt100 = self.screen = pyte.Screen(cols, rows)
        self.bbs = AnsiBbsScreen(cols, rows)
        self.streams = [pyte.Stream(self.vt100), pyte.Stream(self.bbs)]
        # A UTF-8 character may be split between two reads; anything not in the encoding fails the test.
        self.decoder = codecs.getincrementaldecoder(encoding)()
        self.raw = bytearray()
        self.eof = False
        self.beside = None  # called while waiting, so the sysop's terminal is read meanwhile

    @staticmethod
    def on_socket(sock, **how):
        return Caller(sock, **how)

    @staticmethod
    def on_pty(master, **how):
        """The caller on the master of a pseudo-terminal whose slave the door opens as its port."""
        return Caller(PtyLine(master), **how)

    def pump(self, timeout):
        if self.beside:
            self.beside()
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return False
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        return self.received(data)

    def show(self, data):
        if self.telnet:
            data = data.replace(b"\xff\xff", b"\xff")
        text = self.decoder.decode(data)
        for stream in self.streams:
            stream.feed(text)

    def send(self, data):
        """Sends keys: bytes, or text in UTF-8."""
        self.sock.sendall(data.encode() if isinstance(data, str) else data)

    def close(self):
        self.sock.close()

    def input_pending(self):
        """The bytes sent that the door has not read yet (the caller needs no pid of its own:
        wait_idle names the door's)."""
        if isinstance(self.sock, PtyLine):
            return pty_input_pending(self.sock.fd)
        return tcp_input_pending(self.sock)

    def cursor_line(self, screen=None):
        screen = screen or self.vt100
        return screen.display[screen.cursor.y].rstrip()

    def rows(self, screen=None):
        return [r.rstrip() for r in (screen or self.vt100).display]

    def shown(self):
        return "the VT100 screen:\n%s\nthe ANSI-BBS screen:\n%s" % (self.text(), screen_text(self.bbs))

    def wait_on_both(self, needle, timeout=10):
        """Waits until needle shows on both terminals."""
        self.wait(lambda: needle in self.text() and needle in screen_text(self.bbs), repr(needle), timeout)

    def wait_prompt(self, ending, timeout=10):
        """Until the line with the cursor ends with this prompt on both terminals."""
        self.wait(lambda: all(self.cursor_line(s).endswith(ending) for s in (self.vt100, self.bbs)),
                  "the prompt %r" % ending, timeout)


def hang_up(caller):
    """Closes the caller's end of the line, if the test has not already."""
    try:
        caller.close()
    except OSError:
        pass


def end_door(proc, caller):
    """Ends a door the test left running, its log pipe closed, and hangs up its caller."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    if proc.stderr:
        proc.stderr.close()
    hang_up(caller)
