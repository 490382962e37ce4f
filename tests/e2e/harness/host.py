"""The door started as a BBS host starts it (forkpty, or openpty and a session of its own with
the host's socket on a descriptor), and what the tests read of its processes in /proc."""
import fcntl
import os
import pty
import select
import termios

import pyte

from . import terminal
from .terminal import Terminal


def no_echo(fd):
    """The terminal echoes nothing back, as a host copying raw bytes sets it."""
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


# How a host may give the door a terminal of its own.
HOST_FORMS = ("openpty", "openpty, a shell between", "forkpty")


def start_on_host_pty(how, argv, env, socket_fd=None, socket_at=4, stderr_fd=None, echo=False):
    """Starts argv as a host does (one of HOST_FORMS): a pseudo-terminal of its own as standard
    input and output (and error, unless stderr_fd is given), the host's socket_fd (if any) as
    descriptor socket_at (Magicka keeps its socket on 4), the terminal echoing only when asked.
    Returns (pid, master); the host keeps its socket open."""
    if how == "forkpty":
        pid, master = pty.fork()
    else:
        master, slave = os.openpty()
        pid = os.fork()
    if pid == 0:
        try:
            if how != "forkpty":
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
            if stderr_fd is not None:
                os.dup2(stderr_fd, 2)
            if not echo:
                no_echo(0)
            if socket_fd is not None:
                os.dup2(socket_fd, socket_at)
            if how == "openpty, a shell between":
                argv = ["/bin/sh", "-c", '"$@"; exit $?', "sh"] + argv
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    if how != "forkpty":
        os.close(slave)
    return pid, master


class PtyHost(Terminal):
    """A door started as a host starts it: forkpty gives it a pseudo-terminal as standard input
    and output (the caller's side is the master, read through pyte), standard error is a pipe
    the host keeps as its log."""

    whose = "the caller's screen"

    def __init__(self, args, env, wrapper=None, program=None):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.err = bytearray()
        self.status = None
        err_read, err_write = os.pipe()
        argv = (wrapper or []) + [program or terminal.GORBLY] + list(args)
        self.pid, self.fd = start_on_host_pty("forkpty", argv, env, stderr_fd=err_write, echo=True)
        os.close(err_write)
        self.err_fd = err_read

    def pump(self, timeout):
        fds = [self.fd] + ([self.err_fd] if self.err_fd is not None else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        got = False
        if self.err_fd in ready:
            data = os.read(self.err_fd, 65536)
            if data:
                self.err += data
            else:
                os.close(self.err_fd)
                self.err_fd = None
        if self.fd in ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if not data:
                return None
            self.raw += data
            self.stream.feed(data)
            got = True
        return got

    def read_rest(self):
        """Takes in the rest of the caller's screen and of the host's log."""
        while self.err_fd is not None and self.pump(0.05) is not None:
            pass
