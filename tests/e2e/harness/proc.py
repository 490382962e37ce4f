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


def wait_until(predicate, what, timeout=10):
    """Looks every 10 ms until predicate holds; fails naming what never came."""
    end = time.time() + timeout
    while not predicate():
        if time.time() > end:
            raise AssertionError("never saw %s within %ss" % (what, timeout))
        time.sleep(0.01)


def wchan(pid):
    """Where the main thread of pid sleeps in the kernel ("" while it runs or once it is gone)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def holds_lock(pid, path):
    """Whether pid holds a record lock on the file at path (/proc/locks, by inode)."""
    inode = ":%d " % os.stat(path).st_ino
    with open("/proc/locks") as f:
        return any("->" not in line and " %d " % pid in line and inode in line for line in f)


def waits_for_lock(pid):
    """Whether pid is blocked asking for a record lock another process holds (/proc/locks
    lists each such request with "->")."""
    with open("/proc/locks") as f:
        return any(len(fields) > 5 and fields[1] == "->" and fields[5] == str(pid)
                   for fields in (line.split() for line in f))


def wait_children(pid, timeout=10):
    """The children of pid, once it has any."""
    wait_until(lambda: children(pid), "a child of pid %d" % pid, timeout)
    return children(pid)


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
    return terminal_input_pending("/dev/pts/%d" % number)


def terminal_input_pending(path):
    """The bytes typed at the terminal path (a program's /proc/PID/fd/0 will do) not read yet."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
    finally:
        os.close(fd)


def _hex_address(host, port):
    return "%08X:%04X" % (struct.unpack("<I", socket.inet_aton(host))[0], port)


def tcp_input_pending(caller_sock):
    """The bytes the caller sent that the door's end of this loopback connection holds unread;
    None when the door's end is gone."""
    return tcp_receive_queue(caller_sock.getpeername(), caller_sock.getsockname())


def tcp_receive_queue(local, remote):
    """The bytes waiting to be read in the loopback TCP socket of this (address, port) connected
    to remote (from /proc/net/tcp, whoever holds the socket); None when there is no such socket."""
    queues = tcp_queues(local, remote)
    return queues and queues[1]


def tcp_send_queue(caller_sock):
    """The bytes the door has written to this loopback connection that the caller's side has
    no room for yet (0 while the caller reads); None when the door's end is gone."""
    queues = tcp_queues(caller_sock.getpeername(), caller_sock.getsockname())
    return queues and queues[0]


def tcp_queues(local, remote):
    """(send queue, receive queue) of the loopback TCP socket (address, port) connected to remote."""
    local, remote = _hex_address(*local), _hex_address(*remote)
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == local and fields[2] == remote:
                tx, rx = fields[4].split(":")
                return int(tx, 16), int(rx, 16)
    return None


# The number of fcntl() in /proc/PID/task/TID/syscall on this machine.
FCNTL_SYSCALL = {"x86_64": 72, "aarch64": 25, "riscv64": 25, "i686": 55}.get(os.uname().machine, 72)


def _task_wait(pid, task):
    """(state, where it sleeps) of one thread of pid."""
    with open("/proc/%d/task/%d/wchan" % (pid, task)) as f:
        wchan = f.read()
    with open("/proc/%d/task/%d/stat" % (pid, task)) as f:
        return f.read().rsplit(")", 1)[1].split()[0], wchan


def sleeps_for_input(pid):
    """Whether the program sleeps in its wait for input (poll or select) with nothing else under way:
    its other threads (the caller's transmitter, a serial port's reader) sleep too, and none is
    in a record lock request (a lock wait sleeps in poll() as well, while its helper thread
    blocks in the request)."""
    try:
        tasks = [int(t) for t in os.listdir("/proc/%d/task" % pid)]
        main = _task_wait(pid, pid)
        others = [_task_wait(pid, t) for t in tasks if t != pid]
    except OSError:
        return False
    return (main[0] == "S" and ("poll" in main[1] or "select" in main[1])
            and all(state == "S" for state, _ in others) and not in_fcntl(pid, tasks))


def in_fcntl(pid, tasks):
    """Whether a thread of pid is in fcntl(), where only a lock request blocks."""
    for tid in tasks:
        try:
            with open("/proc/%d/task/%d/syscall" % (pid, tid)) as f:
                if f.read().split()[0] == str(FCNTL_SYSCALL):
                    return True
        except (OSError, IndexError):
            pass
    return False


def wait_until_read(pid, pending, timeout=10, unread=0):
    """Waits until the program has read every byte sent to it but unread (pending() is unread)
    and sleeps waiting for more, three looks in a row: everything it had to say to those bytes
    has been written by then. unread=None: whatever stays unread, as long as it stays. Fails
    if the program does not come to that in time."""
    end = time.time() + timeout
    calm, last = 0, object()
    while time.time() < end:
        now = pending()
        settled = now == last if unread is None else now == unread
        calm = calm + 1 if settled and sleeps_for_input(pid) else 0
        last = now
        if calm >= 3:
            return
        time.sleep(0.01)
    raise AssertionError("pid %d never took in what was sent and waited again (%r unread)" % (pid, pending()))
