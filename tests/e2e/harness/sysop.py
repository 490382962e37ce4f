"""The sysop's terminal: the door on a pseudo-terminal read through pyte, or in a pane of a
tmux server of its own (the terminal a sysop really has), with the caller's line handed over."""
import json
import os
import re
import socket
import subprocess
import sys
import time

from . import terminal
from .caller import Caller
from .game import clock_env
from .proc import terminal_input_pending, wait_children
from .terminal import Terminal


# What the sysop's status row shows; none of it may reach the caller.
STATUS_LABELS = [b"User: ", b"Bps: ", b"Access: ", b"F1 Exit", b"F4 Chat"]


def tool_env(env=None, when=None):
    """The environment of a sysop tool: a plain C locale, the clock of when, then env."""
    full = dict(os.environ)
    full.pop("GORBLY_FOSSIL", None)
    full.pop("GORBLY_SCORES", None)
    full.update({"LANG": "C", "LC_ALL": "", "LC_CTYPE": ""})
    full.update(clock_env(when))
    full["ASAN_OPTIONS"] = full.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    if env:
        full.update(env)
    return full


def tool(data, *args, env=None, cwd=None, when=None):
    """One run of a sysop tool on the data directory; its output is not a terminal."""
    return subprocess.run([os.path.abspath(terminal.GORBLY)] + list(args) + ["/DATA=" + data], capture_output=True,
                          env=tool_env(env, when), cwd=cwd or data, timeout=120)


def start_tool(data, *args, env=None, when=None):
    """A sysop tool started on the data directory, its output and errors pipes."""
    return subprocess.Popen([os.path.abspath(terminal.GORBLY)] + list(args) + ["/DATA=" + data], cwd=data,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tool_env(env, when))


class SysopTerminal(Terminal):
    """The door on the sysop's terminal (a pseudo-terminal read through pyte), with the
    caller's descriptor handed over as descriptor 3."""

    def __init__(self, args, env, caller_fd=None, rows=25, cols=80):
        self.start([terminal.GORBLY] + list(args), env, rows, cols, caller_fd=caller_fd)


# Started in the pane: connects to the test's listener, runs the door with the connection
# as descriptor 3 (the way a BBS hands a door the caller's socket) and writes its exit status down.
LAUNCHER = """
import json, os, signal, socket, subprocess, sys
run = json.load(open(sys.argv[1]))
env = run["env"]
env["TERM"] = os.environ.get("TERM", "tmux-256color")
s = socket.create_connection(("127.0.0.1", run["port"]))
fd = s.detach()
if fd != 3:
    os.dup2(fd, 3, inheritable=True)
    os.close(fd)
else:
    os.set_inheritable(3, True)
def modes():
    return subprocess.run(["stty", "-g"], capture_output=True, text=True).stdout
if run.get("modes"):
    with open(run["modes"] + ".before", "w") as f:
        f.write(modes())
pid = os.fork()
if pid == 0:
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE):
        signal.signal(sig, signal.SIG_DFL)
    if run.get("stderr"):
        os.dup2(os.open(run["stderr"], os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600), 2)
    os.execve(run["argv"][0], run["argv"], env)
# The terminal's Ctrl-C is for the door and its shell, not for this waiter.
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGQUIT, signal.SIG_IGN)
os.close(3)
_, status = os.waitpid(pid, 0)
code = os.waitstatus_to_exitcode(status)
if run.get("modes"):
    with open(run["modes"] + ".after", "w") as f:
        f.write(modes())
with open(run["status"], "w") as f:
    f.write(str(code))
"""


class Pane:
    """A tmux server of its own with one 80 x 25 pane running the door."""

    def __init__(self, directory, argv, env, port, extra=None):
        self.dir = directory
        self.sock = os.path.join(directory, "tmux.sock")
        self.status_file = os.path.join(directory, "door.status")
        conf = os.path.join(directory, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\nset -g history-limit 0\n")
        launch = os.path.join(directory, "launch.json")
        with open(launch, "w") as f:
            json.dump(dict({"argv": argv, "env": env, "port": port, "status": self.status_file}, **(extra or {})), f)
        launcher = os.path.join(directory, "launch.py")
        with open(launcher, "w") as f:
            f.write(LAUNCHER)
        command = "exec %s %s %s" % (sys.executable, launcher, launch)
        self.tmux("-f", conf, "new-session", "-d", "-x", "80", "-y", "25", "-s", "door", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.sock] + list(args), check=True, capture_output=True,
                              text=True).stdout

    def capture(self, escapes=False):
        """The pane's 25 rows, with their colour sequences when escapes is set."""
        args = ["capture-pane", "-p", "-t", "door"] + (["-e"] if escapes else [])
        rows = self.tmux(*args).split("\n")[:25]
        return [r.rstrip() for r in rows] + [""] * (25 - len(rows))

    def screen(self):
        """The capture with colours and the cursor: what the sysop sees. A colour change at the
        end of a row, with no character after it, is dropped: it colours nothing visible."""
        return [re.sub(r"(\x1b\[[0-9;]*m)+$", "", r) for r in self.capture(True)], self.cursor()

    def text(self):
        return "\n".join(self.capture())

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "-t", "door", "#{cursor_x},#{cursor_y}").strip().split(",")
        return int(x) + 1, int(y) + 1

    def dead(self):
        """Whether the door has ended (its waiter in the pane wrote the exit status)."""
        return os.path.exists(self.status_file) and os.path.getsize(self.status_file) > 0

    def exit_status(self, timeout=15):
        """The door's exit code (minus the signal that killed it), once it has ended."""
        end = time.time() + timeout
        while time.time() < end:
            if self.dead():
                with open(self.status_file) as f:
                    return int(f.read())
            time.sleep(0.05)
        raise AssertionError("the door did not end; pane:\n" + self.text())

    def door_pid(self):
        """The pid of what the launcher started (the door, or the shell between), once it runs:
        the launcher connects to the caller's listener before it starts the door."""
        launcher = int(self.tmux("display-message", "-p", "-t", "door", "#{pane_pid}").strip())
        return wait_children(launcher)[0]

    def input_pending(self, pid):
        """The keys the sysop typed that pid (on the pane's terminal) has not read yet."""
        return terminal_input_pending("/proc/%d/fd/0" % pid)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "door", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "door", "-l", text)

    def wait_for(self, needle, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if needle in self.text():
                return
            time.sleep(0.05)
        raise AssertionError("%r never showed in the pane:\n%s" % (needle, self.text()))

    def wait_prompt(self, timeout=10):
        """Waits for the shell's prompt on the cursor's row."""
        end = time.time() + timeout
        while time.time() < end:
            x, y = self.cursor()
            if self.capture()[y - 1] == "$" and x == 3:
                return
            time.sleep(0.05)
        raise AssertionError("no shell prompt in the pane:\n" + self.text())

    def wait_screen(self, wanted, timeout=10):
        """Waits until the pane shows exactly this screen; fails with the difference."""
        end = time.time() + timeout
        got = None
        while time.time() < end:
            got = self.screen()
            if got == wanted:
                return
            time.sleep(0.1)
        diff = [(i + 1, a, b) for i, (a, b) in enumerate(zip(wanted[0], got[0])) if a != b]
        raise AssertionError("pane differs: cursor %s vs %s, rows %r" % (wanted[1], got[1], diff))

    def settled(self):
        """The screen once it has stopped changing."""
        last = self.screen()
        for _ in range(40):
            time.sleep(0.15)
            now = self.screen()
            if now == last:
                return now
            last = now
        return last

    def close(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], capture_output=True)


def sysop_pane(directory, argv, env, extra=None):
    """The door in a pane of its own, its caller on the TCP connection the pane's launcher
    makes to this process: (the pane, the caller)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(15)
    pane = Pane(directory, argv, env, listener.getsockname()[1], extra)
    try:
        conn, _ = listener.accept()
    except OSError:
        pane.close()
        raise
    finally:
        listener.close()
    return pane, Caller(conn)
