#!/usr/bin/env python3
"""Every performance figure of the door in one run, each beside the limit measured in the
same run and the ratio to it: the player file (start to title, one save, a new player, the
daily maintenance), a screen to a TCP caller (time, sends and polls, with and without
TCP_NODELAY on the handed-over socket), a key's echo, an idle node, the start-up and its
memory. Measurements to read, never a test.

Usage: tools/bench.py [--bin build/gorbly] [--records 100000] [--big 1000000] [--runs 11]
(needs python3-pyte and strace; run it on a RelWithDebInfo build on a quiet machine)."""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import gamefiles as g  # noqa: E402

ROWS = []


def spread(values):
    """The middle 80 % of values: their 10th and 90th percentile."""
    return percentile(values, 0.1), percentile(values, 0.9)


def row(figure, values, limits, goal, unit="ms", scale=1000.0):
    """One line of the table: the figure's median and spread (p10-p90) over its runs, the
    limit's measured in the same runs, and the ratio of the two medians. Where each run of
    the figure has its own run of the limit beside it, the spread (p10-p90) of the runs'
    own ratios follows it."""
    values = [scale * v for v in (values if isinstance(values, list) else [values])]
    limits = [scale * v for v in (limits if isinstance(limits, list) else [limits])]
    value, limit = median(values), median(limits)
    ratio = "%.2fx" % (value / limit) if limit else "-"
    if len(values) == len(limits) > 1 and all(limits):
        ratios = [v / lim for v, lim in zip(values, limits)]
        lo, hi = spread(ratios)
        ratio += " (%.2f-%.2f)" % (lo, hi)
    fmt = "%.4f" if unit.startswith("%") else "%.3f" if unit == "ms" and value < 10 else "%.1f"

    def shown(vs, v):
        text = fmt % v + " " + unit
        if len(vs) > 1:
            lo, hi = spread(vs)
            text += " (" + fmt % lo + "-" + fmt % hi + ")"
        return text
    lim = shown(limits, limit) if limit else "-"
    ROWS.append((figure, shown(values, value), lim, ratio, goal))
    print("  %-62s %26s  limit %26s  %18s   goal %s" % ROWS[-1], flush=True)


def median(values):
    return statistics.median(values)


def timed(fn, runs):
    values = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        values.append(time.perf_counter() - t0)
    return median(values)


# --- limits ------------------------------------------------------------------------------

def one_pwrite(path, runs):
    """Seconds of one 268-byte pwrite into the file."""
    fd = os.open(path, os.O_RDWR)
    try:
        data = bytes(268)
        return timed(lambda: os.pwrite(fd, data, 0), max(runs, 20))
    finally:
        os.close(fd)


def copy_and_fsync(path, runs):
    """Seconds of copying the file to a new one beside it and syncing that to disk."""
    target = path + ".copy"

    def once():
        shutil.copyfile(path, target)
        fd = os.open(target, os.O_RDWR)
        os.fsync(fd)
        os.close(fd)
    try:
        return timed(once, runs)
    finally:
        os.unlink(target)


def in_process_walks(binary, directory, runs):
    """The walks measured inside one process by playerfile_bench (built beside the binary),
    on a copy of the file whose last record is the bench's caller: milliseconds of each run
    per figure; {} without it."""
    bench = os.path.join(os.path.dirname(binary), "playerfile_bench")
    if not os.path.exists(bench):
        print("  (no %s: build it for the in-process walks)" % bench)
        return {}
    copy = tempfile.mkdtemp()
    try:
        shutil.copyfile(os.path.join(directory, "GORBLYS.DAT"), os.path.join(copy, "GORBLYS.DAT"))
        out = subprocess.run([bench, copy, BENCH_CALLER, str(max(runs * 6, 30))], capture_output=True,
                             text=True, check=True).stdout
    finally:
        shutil.rmtree(copy, ignore_errors=True)
    figures = {}
    for line in out.splitlines()[1:]:
        label, values = line.split(":")
        figures[label] = [float(v) for v in values.split()]
    return figures


# --- a TCP caller ------------------------------------------------------------------------

# The last bytes of the title screen: its ENTER prompt's closing star and line end.
TITLE_END = b"*\r\n"
BENCH_CALLER = "Bench Caller"


def make_files(directory, records, last_start, first=False, last=False):
    """A game file last started at last_start and a player file of records players (played
    an hour before), with the bench's caller as the first or the last record when asked."""
    with open(os.path.join(directory, "GORBLY.DAT"), "wb") as f:
        f.write(g.encode_game(last_start))
    day = last_start - 3600
    with open(os.path.join(directory, "GORBLYS.DAT"), "wb") as f:
        if first:
            f.write(g.encode_player("Bencher", BENCH_CALLER, last_played=day, gloobies=100))
        chunk = []
        for i in range(records):
            chunk.append(g.encode_player("Player %07d" % i, "Caller %07d" % i, last_played=day, gloobies=i))
            if len(chunk) == 10000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        if last:
            f.write(g.encode_player("Bencher", BENCH_CALLER, last_played=day, gloobies=100))


def door_sys(directory):
    """A DOOR.SYS of a caller on COM1 (the FOSSIL serves the socket)."""
    lines = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Bench Caller", "Benchville", "555", "555",
             "SECRET", "100", "1", "01/01/95", "3600", "60", "GR"]
    path = os.path.join(directory, "DOOR.SYS")
    with open(path, "wb") as f:
        f.write(b"".join(line.encode() + b"\r\n" for line in lines))
    return path


def tcp_pair(nodelay):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    door, _ = listener.accept()
    listener.close()
    if nodelay:
        door.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return door, caller


def read_until(sock, needle, timeout=10.0):
    """Bytes received until needle is among them."""
    seen = bytearray()
    sock.settimeout(timeout)
    while needle not in seen:
        data = sock.recv(65536)
        if not data:
            raise RuntimeError("the door hung up; seen %r" % bytes(seen[-200:]))
        seen += data
    return bytes(seen)


def read_quiet(sock, quiet=0.3, timeout=10.0):
    """Bytes received until nothing more comes for quiet seconds."""
    seen = bytearray()
    end = time.monotonic() + timeout
    sock.settimeout(quiet)
    while time.monotonic() < end:
        try:
            data = sock.recv(65536)
        except socket.timeout:
            if seen:
                break
            continue
        if not data:
            break
        seen += data
    return bytes(seen)


def read_count(sock, count):
    got = 0
    while got < count:
        data = sock.recv(65536)
        if not data:
            raise RuntimeError("the door hung up")
        got += len(data)
    return got


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p * (len(s) - 1)))]


class Node:
    """The real program on a TCP socket handed over as descriptor 3, with a returning caller
    in a data directory of its own."""

    def __init__(self, binary, nodelay, directory=None, new_caller=False):
        self.own_dir = directory is None
        self.dir = directory or tempfile.mkdtemp(prefix="gorbly-bench-")
        if self.own_dir:
            make_files(self.dir, 0, int(time.time()), first=not new_caller)
        door, self.sock = tcp_pair(nodelay)
        self.started = time.perf_counter()
        env = dict(os.environ, GORBLY_FOSSIL="fd:%d" % door.fileno(), GORBLY_SEED="7", TZ="UTC")
        self.proc = subprocess.Popen([binary, "/F=" + door_sys(self.dir), "/DATA=" + self.dir],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=env, pass_fds=(door.fileno(),))
        door.close()

    def to_title(self):
        """Seconds from the start to the last byte of the title's ENTER prompt."""
        read_until(self.sock, TITLE_END, 300)
        return time.perf_counter() - self.started

    def to_main_menu(self):
        self.to_title()
        self.sock.sendall(b"\r")
        return read_until(self.sock, b"Command> ")

    def to_name_prompt(self):
        """A new caller (the player file emptied first) at the name field."""
        read_until(self.sock, b"continue [No]? ")
        self.sock.sendall(b"y")
        read_until(self.sock, b"Name: ")
        read_quiet(self.sock, 0.2)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.sock.close()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def wait_exit(self):
        """The moment the program ended: its end closes the caller's socket."""
        self.sock.settimeout(60)
        while self.sock.recv(65536):
            pass
        at = time.perf_counter()
        self.proc.wait(60)
        return at


def menu_screens(node, screens):
    """Key (Enter at Command>) to the last byte of the menu drawn again; the screen's size."""
    node.sock.sendall(b"\r")
    size = len(read_until(node.sock, b"Command> "))
    times = []
    for _ in range(screens):
        t0 = time.perf_counter()
        node.sock.sendall(b"\r")
        read_until(node.sock, b"Command> ")
        times.append(time.perf_counter() - t0)
    return times, size


def syscalls_during(pid, action):
    """Calls per system call of every thread of pid while action runs (strace -c)."""
    out = tempfile.mktemp(prefix="gorbly-strace-")
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-c", "-o", out, "-p", str(pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    action()
    time.sleep(0.2)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    calls = {}
    with open(out) as f:
        for line in f:
            # % time, seconds, usecs/call, calls, [errors,] syscall
            parts = line.split()
            if len(parts) in (5, 6) and parts[3].isdigit() and parts[-1] != "total":
                calls[parts[-1]] = int(parts[3])
    os.unlink(out)
    return calls


class Peer:
    """The limit of a caller's round trip: a process that answers each byte it gets with a
    fixed reply in one write (a key's echo, or a whole screen)."""

    SCRIPT = ("import os,socket,sys\n"
              "s=socket.socket(fileno=int(sys.argv[1]))\n"
              "reply=sys.stdin.buffer.read()\n"
              "s.setsockopt(socket.IPPROTO_TCP,socket.TCP_NODELAY,1)\n"
              "while True:\n"
              "  d=s.recv(64)\n"
              "  if not d: break\n"
              "  s.sendall(reply)\n")

    def __init__(self, reply):
        door, self.sock = tcp_pair(True)
        self.proc = subprocess.Popen([sys.executable, "-c", self.SCRIPT, str(door.fileno())], stdin=subprocess.PIPE,
                                     pass_fds=(door.fileno(),))
        self.proc.stdin.write(reply)
        self.proc.stdin.close()
        door.close()
        self.reply = len(reply)

    def round_trips(self, count):
        times = []
        for _ in range(count):
            t0 = time.perf_counter()
            self.sock.sendall(b"k")
            read_count(self.sock, self.reply)
            times.append(time.perf_counter() - t0)
            time.sleep(0.002)
        return times

    def stop(self):
        self.sock.close()
        self.proc.wait(5)


# --- the player file ---------------------------------------------------------------------

def returning_run(binary, directory):
    """Start to title, and the quit answered to the end of the program (the save)."""
    node = Node(binary, True, directory)
    try:
        to_title = node.to_title()
        node.sock.sendall(b"\r")
        read_until(node.sock, b"Command> ")
        node.sock.sendall(b"Q")
        read_until(node.sock, b"[Yes]? ")
        t0 = time.perf_counter()
        node.sock.sendall(b"y")
        return to_title, node.wait_exit() - t0
    finally:
        node.stop()


def new_player_run(binary, directory):
    """The program's part of a new player's login: start to the adults-only question, the
    name entered to its confirmation question (the name check), confirmed to the title (the
    save); the caller's answers are not counted."""
    node = Node(binary, True, directory)
    try:
        read_until(node.sock, b"continue [No]? ", 300)
        to_question = time.perf_counter() - node.started
        node.sock.sendall(b"y")
        read_until(node.sock, b"Name: ")
        read_quiet(node.sock, 0.1)
        t0 = time.perf_counter()
        node.sock.sendall(b"\r")
        read_until(node.sock, b"are you sure (y/n)? ", 300)
        check = time.perf_counter() - t0
        t0 = time.perf_counter()
        node.sock.sendall(b"y")
        read_until(node.sock, TITLE_END, 300)
        return to_question, check, time.perf_counter() - t0
    finally:
        node.stop()


def read_once(path):
    """Seconds of one read of the whole file (warm page cache)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        size = os.fstat(fd).st_size
        t0 = time.perf_counter()
        os.pread(fd, size, 0)
        return time.perf_counter() - t0
    finally:
        os.close(fd)


def player_file_rows(binary, records, big, runs):
    """Each timed run of the real binary is paired with a run on a 1-player file (the start-up
    it subtracts) and with one read of the whole file just after it, all three one after the
    other, so a moment of load on the shared machine falls on the figure and on its limit alike."""
    now = int(time.time())
    work, one, master = tempfile.mkdtemp(), tempfile.mkdtemp(), tempfile.mkdtemp()
    try:
        def use(source):
            for name in ("GORBLY.DAT", "GORBLYS.DAT"):
                shutil.copyfile(os.path.join(source, name), os.path.join(work, name))
            # Written back before the run, so the run does not share the disk with it.
            fd = os.open(os.path.join(work, "GORBLYS.DAT"), os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)

        make_files(one, 0, now, first=True)
        make_files(master, records, now, last=True)
        players = os.path.join(master, "GORBLYS.DAT")
        print("player file: %d players, %d bytes" % (records + 1, os.path.getsize(players)), flush=True)

        # Returning caller: start to title and the quit's save.
        titles, leaves, reads, base = [], [], [], []
        read_once(players)
        for _ in range(runs):
            use(one)
            b = returning_run(binary, work)
            use(master)
            r = returning_run(binary, work)
            reads.append(read_once(players))
            base.append(b)
            titles.append(r[0] - b[0])
            leaves.append(r[1])
        walks = in_process_walks(binary, master, runs)

        # A new player: the three timed parts, each less the same part on a 1-player file.
        def new_player(source):
            use(source)
            # Not the bench's caller: a caller without a record.
            with open(os.path.join(work, "GORBLYS.DAT"), "r+b") as f:
                f.seek(-268, os.SEEK_END)
                f.write(g.encode_player("Someone", "Someone Else", last_played=now - 3600))
                f.flush()
                os.fsync(f.fileno())
            return new_player_run(binary, work)
        new_parts, new_base, new_reads = [], [], []
        for _ in range(runs):
            b = new_player(one)
            n = new_player(master)
            new_reads.append(read_once(players))
            new_base.append(b)
            new_parts.append([n[i] - b[i] for i in range(3)])

        # Maintenance: the first start of a day less a later start, beside a copy and fsync.
        maintenance, copies = [], []
        make_files(master, records, now, first=True)
        for _ in range(runs):
            use(master)
            later = returning_run(binary, work)[0]
            with open(os.path.join(work, "GORBLY.DAT"), "wb") as f:
                f.write(g.encode_game(now - 86400))
            maintenance.append(returning_run(binary, work)[0] - later)
            copies.append(copy_and_fsync(players, 1))
        write = one_pwrite(os.path.join(work, "GORBLYS.DAT"), runs)

        print("  (1 player: start to title %.2f ms, quit to end %.2f ms, new player %.2f / %.2f / %.2f ms; "
              "the rows are the time above these; median (p10-p90) of %d runs)" %
              ((1000 * median([b[0] for b in base]), 1000 * median([b[1] for b in base])) +
               tuple(1000 * median([b[i] for b in new_base]) for i in range(3)) + (runs,)))
        row("returning caller (last record), start to title, %d" % records, titles, reads, "<= 2x (40 ms)")
        row("one save: quit answered to the end of the program, %d" % records, leaves, write, "<= 5 ms")
        row("new player: start to the first question (login walk), %d" % records,
            [p[0] for p in new_parts], new_reads, "one pass")
        row("new player: name check, %d" % records, [p[1] for p in new_parts], new_reads, "one pass")
        row("new player: confirmed to title (save in one pass), %d" % records,
            [p[2] for p in new_parts], new_reads, "one pass: <= 2x")
        row("new player: the three parts together (3 walks), %d" % records,
            [sum(p) for p in new_parts], new_reads, "-")
        for label, figure, goal in (("the login's walk (caller last)", "login walk", "<= 2x"),
                                    ("a name check's walk", "name walk", "one pass"),
                                    ("one save in place", "save", "<= 5 ms"),
                                    ("a new player's save (one walk)", "new player save", "one pass: <= 2x")):
            if walks:
                row("  in one process: " + label, walks[figure], walks["one read"], goal, scale=1.0)
        row("daily maintenance (first start of a day less a later one), %d" % records, maintenance, copies,
            "<= 1.5x copy + fsync")

        if big:
            make_files(master, big, now, last=True)
            big_titles, big_reads = [], []
            read_once(os.path.join(master, "GORBLYS.DAT"))
            for _ in range(max(3, runs // 3)):
                use(one)
                b = returning_run(binary, work)[0]
                use(master)
                big_titles.append(returning_run(binary, work)[0] - b)
                big_reads.append(read_once(os.path.join(master, "GORBLYS.DAT")))
            row("returning caller (last record), start to title, %d" % big, big_titles, big_reads, "<= 300 ms")
    finally:
        for d in (master, work, one):
            shutil.rmtree(d, ignore_errors=True)


def screen_once(node):
    """Seconds from Enter at Command> to the last byte of the main menu drawn again."""
    t0 = time.perf_counter()
    node.sock.sendall(b"\r")
    read_until(node.sock, b"Command> ")
    return time.perf_counter() - t0


def caller_rows(binary, screens, keys, idle_seconds):
    # The main menu, drawn again for Enter, on a socket with TCP_NODELAY set by the BBS and
    # on one as a BBS hands it over (Nagle's algorithm on), each screen beside a round trip
    # of the trivial peer: one after the other, so load on the machine falls on all alike.
    node, nagle, peer = Node(binary, nodelay=True), Node(binary, nodelay=False), None
    try:
        node.to_main_menu()
        nagle.to_main_menu()
        _, size = menu_screens(node, 5)
        menu_screens(nagle, 5)
        peer = Peer(b"x" * size)
        peer.round_trips(5)
        times, times_nagle, limits = [], [], []
        for _ in range(screens):
            times.append(screen_once(node))
            limits.append(peer.round_trips(1)[0])
            times_nagle.append(screen_once(nagle))
        counts = syscalls_during(node.proc.pid, lambda: menu_screens(node, 50))
    finally:
        for n in (node, nagle):
            n.stop()
        if peer:
            peer.stop()
    sends = sum(counts.get(n, 0) for n in ("sendto", "sendmsg", "write", "writev")) / 51
    polls = sum(counts.get(n, 0) for n in ("poll", "ppoll")) / 51
    row("main menu screen (%d bytes), key to last byte" % size, times, limits, "<= 2x, <= 3 sends")
    print("  %-62s %12s" % ("  sends / polls per screen (strace)", "%.1f / %.1f" % (sends, polls)))
    row("the same, socket handed over with Nagle on", times_nagle, times, "as without Nagle (limit: without)")

    # A key's echo at the name field of a new caller, each beside a round trip of the trivial
    # peer, and the idle node waiting there.
    node, peer = Node(binary, nodelay=False, new_caller=True), Peer(b"x")
    try:
        node.to_name_prompt()
        peer.round_trips(5)
        time.sleep(0.5)
        cpu0, switches0, wall0 = node_cpu(node.proc.pid), node_switches(node.proc.pid), time.monotonic()
        time.sleep(idle_seconds)
        cpu = node_cpu(node.proc.pid) - cpu0
        switches = node_switches(node.proc.pid) - switches0
        wall = time.monotonic() - wall0
        rtt, peer_rtt = [], []
        for i in range(keys):
            key = bytes([ord("a") + i % 26])
            t0 = time.perf_counter()
            node.sock.sendall(key)
            read_until(node.sock, key)
            rtt.append(time.perf_counter() - t0)
            node.sock.sendall(b"\b")
            read_until(node.sock, b"\b")
            peer_rtt += peer.round_trips(1)
    finally:
        node.stop()
        peer.stop()
    row("caller's key to its echo, p99 (%d keys; median %.3f ms)" % (keys, 1000 * median(rtt)),
        percentile(rtt, 0.99), percentile(peer_rtt, 0.99), "<= 0.6 ms")
    row("idle node at a prompt: wake-ups", switches / wall, 0, "<= 1/s", unit="/s", scale=1.0)
    row("idle node at a prompt: CPU", 100 * cpu / wall, 0, "<= 0.01 %", unit="% of a core", scale=1.0)


def node_tasks(pid):
    return os.listdir("/proc/%d/task" % pid)


def node_cpu(pid):
    """Seconds on a processor of every thread of pid (schedstat, in nanoseconds)."""
    total = 0
    for t in node_tasks(pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, t)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def node_switches(pid):
    """Context switches of every thread of pid: each wake-up is one."""
    total = 0
    for t in node_tasks(pid):
        with open("/proc/%d/task/%s/status" % (pid, t)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


# --- start-up ------------------------------------------------------------------------------

def spawn_wait(argv):
    """Wall seconds of one run of argv (started with posix_spawn)."""
    null = os.open(os.devnull, os.O_RDWR)
    t0 = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, dict(os.environ, TERM="dumb"),
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                                       (os.POSIX_SPAWN_DUP2, null, 2)])
    os.waitpid(pid, 0)
    wall = time.perf_counter() - t0
    os.close(null)
    return wall


def peak_rss_kib(argv):
    """Peak resident memory of one run of argv, from GNU time, whose own small process is
    what the run starts from (a child of this Python would inherit its high-water mark)."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ, TERM="dumb"))
    return int(out.stderr.split()[-1])


def startup_rows(binary, runs):
    for _ in range(3):
        spawn_wait([binary, "/?"])
    ours, true = [], []
    for _ in range(runs):
        ours.append(spawn_wait([binary, "/?"]))
        true.append(spawn_wait(["/bin/true"]))
    row("start-up `gorbly /?` (limit: /bin/true)", ours, true, "<= 1.5 ms")
    rss, rss_true = [], []
    for _ in range(5):
        rss.append(peak_rss_kib([binary, "/?"]))
        rss_true.append(peak_rss_kib(["/bin/true"]))
    row("start-up peak RSS (limit: /bin/true)", rss, rss_true, "<= 2 MB", unit="MiB", scale=1 / 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.environ.get("GORBLY_BIN") or os.path.join(HERE, "..", "build", "gorbly"))
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--big", type=int, default=1000000, help="players of the large login (0: none)")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--screens", type=int, default=300)
    parser.add_argument("--keys", type=int, default=300)
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    opts = parser.parse_args()
    binary = os.path.abspath(opts.bin)
    print("%s; medians of %d runs unless said otherwise" % (binary, opts.runs), flush=True)
    player_file_rows(binary, opts.records, opts.big, opts.runs)
    print("a caller on loopback TCP", flush=True)
    caller_rows(binary, opts.screens, opts.keys, opts.idle)
    print("start-up", flush=True)
    startup_rows(binary, max(opts.runs, 20))
    print("\n| figure | Gorbly | limit | ratio | goal |\n|---|---|---|---|---|")
    for r in ROWS:
        print("| %s | %s | %s | %s | %s |" % r)


if __name__ == "__main__":
    main()
