"""What the tests read of the door's processes and lines in /proc: whether a process has ended,
its children, and whether it has taken in every byte sent to it and waits for more."""
import fcntl
import os
import signal
import socket
import struct
import termios
import time


def _stat_fields(pid):
    """The fields of /proc/pid/stat after the command's name (state first)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def parent_of(pid):
    return int(_stat_fields(pid)[1])


def gone(pid):
    """Whether the process has ended (a zombie has)."""
    try:
        return _stat_fields(pid)[0] == "Z"
    except FileNotFoundError:
        return True


def children(pid):
    """The processes whose parent is pid (a shell the door started would be one)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = _stat_fields(int(entry))
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def wait_exit_timed(pid, timeout):
    """Seconds until pid ends (at most timeout) and its exit code."""
    start = time.time()
    while time.time() - start < timeout:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            code = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
            return time.time() - start, code
        time.sleep(0.005)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    raise AssertionError("door did not end within %ss" % timeout)


def pty_input_pending(master):
    """The bytes written to the master that the program on the slave has not read yet (the
    slave's input queue)."""
    number = struct.unpack("I", fcntl.ioctl(master, 0x80045430, b"\0" * 4))[0]  # TIOCGPTN
    fd = os.open("/dev/pts/%d" % number, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
    finally:
        os.close(fd)


def _hex_address(host, port):
    return "%08X:%04X" % (struct.unpack("<I", socket.inet_aton(host))[0], port)


def tcp_input_pending(caller_sock):
    """The bytes the caller sent that the door's end of this loopback connection holds unread
    (its receive queue, from /proc/net/tcp); None when the door's end is gone."""
    door_end = _hex_address(*caller_sock.getpeername())
    caller_end = _hex_address(*caller_sock.getsockname())
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == door_end and fields[2] == caller_end:
                return int(fields[4].split(":")[1], 16)
    return None


def sleeps_for_input(pid):
    """Whether the program sleeps in its wait for input (poll), not running nor sleeping
    elsewhere (a pause, a lock)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return "poll" in f.read() and _stat_fields(pid)[0] == "S"
    except OSError:
        return False


def wait_until_read(pid, pending, timeout=10):
    """Waits until the program has read every byte sent to it (pending() is 0) and sleeps
    waiting for more, three looks in a row: everything it had to say to those bytes has been
    written by then. Fails if it does not come to that in time."""
    end = time.time() + timeout
    calm = 0
    while time.time() < end:
        calm = calm + 1 if pending() == 0 and sleeps_for_input(pid) else 0
        if calm >= 3:
            return
        time.sleep(0.01)
    raise AssertionError("pid %d never took in what was sent and waited again (%r unread)" % (pid, pending()))
