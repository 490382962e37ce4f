"""Runs the real gorbly binary in a pseudo-terminal and reads its screen through the
pyte terminal emulator, as the sysop would see it."""
import errno
import fcntl
import os
import pty
import select
import signal
import struct
import tempfile
import termios
import time

import pyte

GORBLY = os.environ.get("GORBLY_BIN") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "gorbly")


class Terminal:
    """One run of a program on a terminal of rows x cols."""

    def __init__(self, args, cwd=None, env=None, rows=25, cols=80, program=None):
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.status = None
        full_env = dict(os.environ)
        full_env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        full_env.pop("GORBLY_FOSSIL", None)
        if env:
            full_env.update(env)
        # faketime preloads its library; a sanitizer build must not refuse to run after it.
        asan = full_env.get("ASAN_OPTIONS", "")
        if "verify_asan_link_order" not in asan:
            full_env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        argv = [program or GORBLY] + list(args)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
                if cwd:
                    os.chdir(cwd)
                os.execve(argv[0], argv, full_env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def _pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                return None
            raise
        if not data:
            return None
        self.raw += data
        self.stream.feed(data)
        return True

    def lines(self):
        return self.screen.display

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def wait_for(self, needle, timeout=10):
        """Waits until needle shows on the screen; returns the screen text."""
        end = time.time() + timeout
        while time.time() < end:
            if needle in self.text():
                return self.text()
            if self._pump(0.05) is None:
                break
        if needle in self.text():
            return self.text()
        raise AssertionError("%r never showed; screen was:\n%s" % (needle, self.text()))

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        os.write(self.fd, data)

    def wait_exit(self, timeout=10):
        """Reads until the program ends; returns its exit code."""
        end = time.time() + timeout
        while time.time() < end:
            if self._pump(0.05) is None:
                break
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                break
        while self._pump(0.05):
            pass
        if self.status is None:
            try:
                pid, status = os.waitpid(self.pid, 0 if time.time() < end else os.WNOHANG)
                if pid:
                    self.status = status
            except ChildProcessError:
                pass
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            raise AssertionError("program did not end; screen was:\n" + self.text())
        os.close(self.fd)
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def cell(self, row, col):
        """Cell at 1-based row and column."""
        return self.screen.buffer[row - 1][col - 1]

    def row_text(self, row):
        return self.screen.display[row - 1]


def temp_dir():
    return tempfile.mkdtemp(prefix="gorbly-e2e-")
