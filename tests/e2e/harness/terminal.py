"""A program on a pseudo-terminal read through pyte, as the sysop sees it; the screens every
other part of the harness reads into; the environment and the folders of a run."""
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

from .proc import pty_input_pending, wait_until_read

# The binary under test; the benchmark points it at another build before starting anything.
GORBLY = os.environ.get("GORBLY_BIN") or os.path.join(os.path.dirname(__file__), "..", "..", "..", "build", "gorbly")

FIXTURES = os.path.join(os.environ.get("GORBLY_SRC", os.path.join(os.path.dirname(__file__), "..", "..", "..")),
                        "tests", "fixtures")

# What a line to a caller must not carry over from the environment the tests run in.
LINE_SETTINGS = ("GORBLY_FOSSIL", "GORBLY_COM1", "GORBLY_COM2", "GORBLY_COM3", "GORBLY_COM4")


def door_env(extra=None, drop=("GORBLY_FOSSIL",)):
    """The environment of a run of the door: a UTF-8 xterm, the settings named in drop left
    out, then extra."""
    env = dict(os.environ)
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    for name in drop:
        env.pop(name, None)
    if extra:
        env.update(extra)
    # faketime preloads its library; a sanitizer build must not refuse to run after it.
    asan = env.get("ASAN_OPTIONS", "")
    if "verify_asan_link_order" not in asan:
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env


def base_env(extra=None):
    """The environment of a door with a remote caller: no line settings of the tests' own
    environment, a fixed seed, then extra."""
    return door_env(dict({"GORBLY_SEED": "7"}, **(extra or {})), drop=LINE_SETTINGS)


def screen_text(screen):
    """A pyte screen's rows as text, each without its trailing blanks."""
    return "\n".join(line.rstrip() for line in screen.display)


class AnsiBbsScreen(pyte.Screen):
    """A terminal that follows ANSI-BBS: ESC [2J also puts the cursor home."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


class Screen:
    """The waits of anything that shows a program's output on a pyte screen. A subclass keeps
    self.screen and self.raw (every byte received) and reads in pump(timeout), which answers
    True when it read something, False when nothing came in time and None once the line ended."""

    whose = "the screen"  # named when a wait fails

    def text(self):
        return screen_text(self.screen)

    def shown(self):
        """What a failed wait reports of the screen."""
        return "%s:\n%s" % (self.whose, self.text())

    def wait(self, predicate, what, timeout=10):
        """Reads until predicate holds; fails naming what never showed."""
        end = time.time() + timeout
        while time.time() < end:
            if predicate():
                return
            if self.pump(0.05) is None:
                break
        if not predicate():
            raise AssertionError("never saw %s; %s" % (what, self.shown()))

    def wait_for(self, needle, timeout=10):
        """Waits until needle shows on the screen; returns the screen text."""
        self.wait(lambda: needle in self.text(), repr(needle), timeout)
        return self.text()

    def wait_raw(self, needle, start=0, timeout=10):
        """Whether needle came among the bytes received from position start on, within timeout."""
        end = time.time() + timeout
        while needle not in self.raw[start:] and time.time() < end:
            if self.pump(0.05) is None:
                break
        return needle in self.raw[start:]

    def wait_idle(self, pid=None, timeout=10, unread=0):
        """Waits until the program (pid, or this screen's own) has read every key sent on this
        line but unread (None: as many as it leaves) and sleeps waiting for the next, then takes
        in all it wrote before: what a key did is on the screen by then, and what it did not do
        will not come."""
        wait_until_read(pid or self.pid, self.input_pending, timeout, unread)
        self.take_in()

    def take_in(self):
        """Takes in what has come so far, without waiting."""
        while self.pump(0):
            pass

    def drain(self, quiet=0.3):
        """Reads until nothing more comes for quiet seconds."""
        while self.pump(quiet):
            pass

    def received(self, data):
        """Takes in one read from a caller's line (b"" once it has ended); answers as pump does."""
        if not data:
            self.eof = True
            return None
        self.raw += data
        self.show(data)
        return True


def wait_until_the_parent_lets_go(fd, timeout=10):
    """A host hands the caller's socket to the door and closes its own copy; the door takes a
    parent holding both that socket and its terminal's master for a relay. The child starts the
    door only once this process (which closes its copy right after the start) has let go."""
    link = "socket:[%d]" % os.fstat(fd).st_ino
    held = "/proc/%d/fd" % os.getppid()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and link in links_of(held):
        time.sleep(0.002)


def links_of(folder):
    links = []
    for name in os.listdir(folder):
        try:
            links.append(os.readlink(os.path.join(folder, name)))
        except OSError:
            pass  # closed while we looked
    return links


class Terminal(Screen):
    """One run of a program on a terminal of rows x cols."""

    def __init__(self, args, cwd=None, env=None, rows=25, cols=80, program=None):
        self.start([program or GORBLY] + list(args), door_env(env), rows, cols, cwd)

    def start(self, argv, env, rows, cols, cwd=None, caller_fd=None):
        """Runs argv on a new pseudo-terminal of rows x cols, caller_fd (if any) as its descriptor 3."""
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.status = None
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
                if cwd:
                    os.chdir(cwd)
                if caller_fd is not None:
                    os.dup2(caller_fd, 3, inheritable=True)
                    wait_until_the_parent_lets_go(3)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def pump(self, timeout):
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

    def input_pending(self):
        """The bytes sent to the program that it has not read yet."""
        return pty_input_pending(self.fd)

    def pump_now(self):
        """Takes in what has come so far, without waiting."""
        while self.status is None and self.pump(0):
            pass

    def lines(self):
        return self.screen.display

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        os.write(self.fd, data)

    def wait_exit(self, timeout=10):
        """Reads until the program ends; returns its exit code, or fails if it goes on."""
        end = time.time() + timeout
        while self.status is None and time.time() < end:
            if self.pump(0.05) is None:
                time.sleep(0.01)  # the line has ended; the program may still be on its way out
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = -1
            raise AssertionError("program did not end within %ss; %s" % (timeout, self.shown()))
        self.read_rest()
        os.close(self.fd)
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def kill_quietly(self):
        """Ends a run that a failed test left behind."""
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass

    def read_rest(self):
        """Takes in what the program wrote before it ended."""
        while self.pump(0.05):
            pass

    def cell(self, row, col):
        """Cell at 1-based row and column."""
        return self.screen.buffer[row - 1][col - 1]

    def row_text(self, row):
        return self.screen.display[row - 1]


def temp_dir():
    return tempfile.mkdtemp(prefix="gorbly-e2e-")


def sysop_lines(node, *lines):
    """The lines the door writes on stderr for the sysop: each starts with the program's name
    and, once the command line is read, its node (None: not known yet, or a sysop tool)."""
    prefix = "gorbly: " if node is None else "gorbly[node %d]: " % node
    return [prefix + line for line in lines]
