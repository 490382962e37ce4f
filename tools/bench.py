#!/usr/bin/env python3
"""Every performance figure of the door in one run, each beside a native limit measured in
the same run and the ratio to it. The limits are the C programs of tests/bench/limits, built
with the project: a read loop of the player file, an echo, a program that writes a screen's
bytes in one write, a program idle on a line. The rows: the player file (start to title, one
save, a new player, the daily maintenance), a screen and a key's echo on TCP and on a pty, a
caller flooding random bytes at a full text field and at the menu, many waiting nodes (CPU
and PSS), the lock wait while another process holds the player file, the main menu with and
without Nagle's algorithm, an idle node, the start-up and its memory. Measurements to read,
never a test.

Usage: tools/bench.py [--bin build/gorbly] [--records 100000] [--big 1000000] [--runs 11]
       [--rounds 7] [--flood 10] [--nodes 250] [--only files,screens,echo,flood,nodes,lock,tcp,start]
(needs python3-pyte, strace and GNU time; run it on a RelWithDebInfo build, on a quiet
machine where you can)."""
import argparse
import fcntl
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import door_sys_bytes, line_pair  # noqa: E402
from harness import game as g  # noqa: E402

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
    fmt = ("%.4f" if unit.startswith("%") else "%.3f" if unit in ("ms", "s/MB") and value < 10 else "%.1f")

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
    # An hour before, but never before the day's midnight (the door runs with TZ=UTC): a player
    # last seen yesterday would stop at the new day's first-login key.
    day = max(last_start - 3600, last_start - last_start % 86400)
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
    """A short DOOR.SYS of the bench's caller on COM1 of node 1 (the FOSSIL serves the line)."""
    path = os.path.join(directory, "DOOR.SYS")
    with open(path, "wb") as f:
        f.write(door_sys_bytes(short=True, baud=38400, node=1, user=BENCH_CALLER, level=100, calls=1, seconds=3600,
                               minutes=60))
    return path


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
    """The real program on a line (a TCP socket, or a pseudo-terminal's slave side) handed
    over as a descriptor, with a returning caller in a data directory of its own."""

    def __init__(self, binary, nodelay, directory=None, new_caller=False, line="tcp", settings=None):
        self.own_dir = directory is None
        self.dir = directory or tempfile.mkdtemp(prefix="gorbly-bench-")
        if self.own_dir:
            make_files(self.dir, 0, int(time.time()), first=not new_caller)
        door, self.sock = line_pair(line, nodelay)
        self.started = time.perf_counter()
        env = dict(os.environ, GORBLY_FOSSIL="fd:%d" % door, GORBLY_SEED="7", TZ="UTC", **(settings or {}))
        self.proc = subprocess.Popen([binary, "/F=" + door_sys(self.dir), "/DATA=" + self.dir],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=env, pass_fds=(door,))
        os.close(door)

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


def round_trip(limit, size):
    """Seconds from a key sent to a native limit to the last of the size bytes it answers."""
    t0 = time.perf_counter()
    limit.sock.sendall(b"k")
    read_count(limit.sock, size)
    return time.perf_counter() - t0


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


LIMITS = os.path.join(HERE, "..", "build")


def read_once(path):
    """Seconds of one pass of the C read loop over the whole file (warm page cache), as the
    loop itself measures it, without its process start."""
    out = subprocess.run([os.path.join(LIMITS, "readloop_limit"), path], capture_output=True, text=True, check=True)
    return float(out.stdout.split()[0])


def player_file_rows(binary, records, big, runs):
    """Each timed run of the real binary is paired with a run on a 1-player file (the start-up
    it subtracts) and with one read of the whole file just after it, all three one after the
    other, so a moment of load on the shared machine falls on the figure and on its limit alike.
    The read is of the very file the run used: a file's copy sits in the page cache in other
    pieces than the file it was copied from, and is read up to 1.7x slower."""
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
            reads.append(read_once(os.path.join(work, "GORBLYS.DAT")))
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
            new_reads.append(read_once(os.path.join(work, "GORBLYS.DAT")))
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
        row("returning caller (last record), start to title, %d (limit: C read loop)" % records, titles, reads,
            "<= 1.2x")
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
            for _ in range(max(7, runs // 3)):
                use(one)
                b = returning_run(binary, work)[0]
                use(master)
                big_titles.append(returning_run(binary, work)[0] - b)
                big_reads.append(read_once(os.path.join(work, "GORBLYS.DAT")))
            row("returning caller (last record), start to title, %d (limit: C read loop)" % big, big_titles, big_reads,
                "<= 1.2x")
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
    # of the C program that writes the same bytes at once: one after the other, so load on
    # the machine falls on all alike.
    node, nagle, peer = Node(binary, nodelay=True), Node(binary, nodelay=False), None
    try:
        node.to_main_menu()
        nagle.to_main_menu()
        _, size = menu_screens(node, 5)
        menu_screens(nagle, 5)
        peer = Limit("screen_limit", "tcp", b"x" * size)
        for _ in range(5):
            round_trip(peer, size)
        times, times_nagle, limits = [], [], []
        for _ in range(screens):
            times.append(screen_once(node))
            limits.append(round_trip(peer, size))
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
    # C echo, and the idle node waiting there.
    node, peer = Node(binary, nodelay=False, new_caller=True), Limit("echo_limit")
    try:
        node.to_name_prompt()
        for _ in range(5):
            round_trip(peer, 1)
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
            peer_rtt.append(round_trip(peer, 1))
    finally:
        node.stop()
        peer.stop()
    row("caller's key to its echo, p99 (%d keys; median %.3f ms)" % (keys, 1000 * median(rtt)),
        percentile(rtt, 0.99), percentile(peer_rtt, 0.99), "<= 0.6 ms")
    row("idle node at a prompt: wake-ups", switches / wall, 0, "<= 1/s", unit="/s", scale=1.0)
    row("idle node at a prompt: CPU", 100 * cpu / wall, 0, "<= 0.01 %", unit="% of a core", scale=1.0)


class Limit:
    """A native limit (one of tests/bench/limits, built beside the binary) on a line of its
    own: the caller's end is .sock, as a Node's."""

    def __init__(self, name, line="tcp", stdin=b""):
        door, self.sock = line_pair(line)
        self.proc = subprocess.Popen([os.path.join(LIMITS, name), str(door)], stdin=subprocess.PIPE,
                                     pass_fds=(door,))
        os.close(door)
        self.proc.stdin.write(stdin)
        self.proc.stdin.close()
        if line == "pty":
            # Until the program has made the terminal raw the kernel's own echo would answer.
            deadline = time.monotonic() + 5
            while termios.tcgetattr(self.sock.fd)[3] & termios.ECHO and time.monotonic() < deadline:
                time.sleep(0.01)

    def stop(self):
        self.sock.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def paired(figure, limit, rounds, per_round):
    """rounds of per_round measurements, each of the figure right beside one of its limit."""
    values, limits = [], []
    for _ in range(rounds):
        for _ in range(per_round):
            values.append(figure())
            limits.append(limit())
    return values, limits


def screen_rows(binary, rounds, screens):
    """The main menu drawn again for Enter (key sent to the screen's last byte received),
    beside a C program that writes the same bytes in one write, on TCP and on a pty; then
    the program's writes and polls per screen."""
    for line in ("tcp", "pty"):
        node, limit = Node(binary, nodelay=False, line=line), None
        try:
            node.to_main_menu()
            menu_screens(node, 5)
            node.sock.sendall(b"\r")
            screen = read_until(node.sock, b"Command> ")
            size = len(screen)
            # The same bytes, read the same way as the program's: on either side the reads wait
            # with the same time-out until the prompt has come.
            limit = Limit("screen_limit", line, screen)

            def limit_once():
                t0 = time.perf_counter()
                limit.sock.sendall(b"\r")
                read_until(limit.sock, b"Command> ")
                return time.perf_counter() - t0
            values, limits = paired(lambda: screen_once(node), limit_once, rounds, max(1, screens // rounds))
            counts = syscalls_during(node.proc.pid, lambda: menu_screens(node, 50))
        finally:
            node.stop()
            if limit:
                limit.stop()
        row("a screen on %s (main menu, %d bytes), key to last byte; limit: one write" % (line, size),
            values, limits, "<= 1.2x")
        print_call_counts("per screen", counts, 51)


def echo_rows(binary, rounds, keys):
    """A key at the name field to its echo, beside a C echo on the same kind of line: p50
    and p99 over the keys, on TCP and on a pty."""
    for line in ("tcp", "pty"):
        node, limit = Node(binary, nodelay=False, new_caller=True, line=line), None
        try:
            node.to_name_prompt()
            limit = Limit("echo_limit", line)
            count = [0]

            def door_once():
                key = bytes([ord("a") + count[0] % 26])
                count[0] += 1
                t0 = time.perf_counter()
                node.sock.sendall(key)
                read_until(node.sock, key)
                took = time.perf_counter() - t0
                node.sock.sendall(b"\b")
                read_until(node.sock, b"\b")
                return took

            def limit_once():
                # Two round trips, as the key and its Backspace are at the door's side, each
                # read as the program's echo is.
                t0 = time.perf_counter()
                limit.sock.sendall(b"k")
                read_until(limit.sock, b"k")
                took = time.perf_counter() - t0
                limit.sock.sendall(b"\b")
                read_until(limit.sock, b"\b")
                return took
            paired(door_once, limit_once, 1, 10)
            values, limits = paired(door_once, limit_once, rounds, max(1, keys // rounds))
            counts = syscalls_during(node.proc.pid, lambda: [door_once() for _ in range(50)])
        finally:
            node.stop()
            if limit:
                limit.stop()
        row("key to echo on %s, p50 (%d keys); limit: C echo" % (line, len(values)),
            percentile(values, 0.5), percentile(limits, 0.5), "<= 1.1x")
        row("key to echo on %s, p99" % line, percentile(values, 0.99), percentile(limits, 0.99), "<= 1.1x")
        print_call_counts("per key (a key and a Backspace each)", counts, 100)


def print_call_counts(per, counts, items):
    """The reads, writes and polls strace counted while items were answered, per item."""
    def each(names):
        return sum(counts.get(n, 0) for n in names) / items
    reads = each(("recvfrom", "recvmsg", "read", "readv"))
    writes = each(("sendto", "sendmsg", "write", "writev"))
    polls = each(("poll", "ppoll"))
    print("  %-62s %12s" % ("  reads / writes / polls %s (strace)" % per, "%.1f / %.1f / %.1f" % (reads, writes, polls)))


def flood_bytes(size, seed, leave_out=b""):
    """size random bytes without CR and LF (and without leave_out)."""
    rnd = random.Random(seed)
    out = bytearray()
    drop = set(b"\r\n" + leave_out)
    while len(out) < size:
        out += bytes(b for b in rnd.randbytes(65536) if b not in drop)
    return bytes(out[:size])


class Drain:
    """Reads and counts what comes back on a caller's end, in a thread of its own."""

    def __init__(self, end):
        self.end, self.got, self.tail = end, 0, b""
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        self.end.settimeout(None)
        while True:
            try:
                data = self.end.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.got += len(data)
            self.tail = (self.tail + data)[-4096:]


def settled_cpu(pid):
    """The process's CPU seconds once it has stopped using any (the flood is taken in)."""
    last = -1.0
    while True:
        time.sleep(0.2)
        cpu = node_cpu(pid)
        if cpu == last:
            return cpu
        last = cpu


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(next(line for line in f if line.startswith("VmHWM")).split()[1])


def flood_rows(binary, rounds, megabytes):
    """A caller flooding random bytes (CR and LF removed) at the full name field and at the
    menu (bytes that are no command): CPU seconds per MB, beside a C echo flooded with the
    same bytes; the peak memory before and after; the prompt after the flood."""
    menu_commands = b"123456789yYqQfF"
    for where, total in (("at Name:, field full", megabytes), ("at the menu", max(1.0, megabytes / 5))):
        at_menu = where == "at the menu"
        node = Node(binary, nodelay=False, new_caller=not at_menu)
        limit = Limit("echo_limit")
        try:
            if at_menu:
                node.to_main_menu()
            else:
                node.to_name_prompt()
                node.sock.sendall(b"x" * 40)  # fills the field
                read_quiet(node.sock, 0.2)
            drains = Drain(node.sock), Drain(limit.sock)
            chunk = int(total * 1e6 / rounds)
            values, limits = [], []
            peak0 = peak_kib(node.proc.pid)
            for r in range(rounds):
                data = flood_bytes(chunk, r, menu_commands if at_menu else b"")
                for proc, end, out in ((node.proc, node.sock, values), (limit.proc, limit.sock, limits)):
                    cpu0 = settled_cpu(proc.pid)
                    end.sendall(data)
                    out.append((settled_cpu(proc.pid) - cpu0) / (chunk / 1e6))
            peak1 = peak_kib(node.proc.pid)
            prompt = "-"
            if not at_menu:
                # The field erased and a name typed: the caller is asked to confirm it.
                question = b"are you sure (y/n)? "
                node.sock.sendall(b"\x19Flood Caller\r")
                deadline = time.monotonic() + 10
                while question not in drains[0].tail and time.monotonic() < deadline:
                    time.sleep(0.05)
                prompt = "the next question came" if question in drains[0].tail else "NO ANSWER"
        finally:
            node.stop()
            limit.stop()
        row("flood %s: CPU per MB (%.0f MB in %d rounds); limit: C echo" % (where, total, rounds),
            values, limits, "<= 0.2 s/MB", unit="s/MB", scale=1.0)
        print("  %-62s %s" % ("  peak memory before / after the flood, the prompt after it",
                              "%d / %d KiB, %s" % (peak0, peak1, prompt)), flush=True)


def smaps_pss_kib(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        return int(next(line for line in f if line.startswith("Pss:")).split()[1])


def waiting_nodes_rows(binary, rounds, count, seconds):
    """count nodes waiting at the menu beside count C programs idle on the same kind of line:
    the processor use of all of them and their memory (PSS), measured in alternating windows."""
    nodes, limits = [], []
    try:
        for _ in range(count):
            nodes.append(Node(binary, nodelay=False))
            limits.append(Limit("idle_limit"))
        for n in nodes:
            n.to_main_menu()
        time.sleep(1.0)
        cpu, cpu_limit, pss, pss_limit = [], [], [], []
        window = seconds / rounds
        for _ in range(rounds):
            for group, cpus, psss in ((nodes, cpu, pss), (limits, cpu_limit, pss_limit)):
                pids = [g.proc.pid for g in group]
                c0, w0 = sum(node_cpu(p) for p in pids), time.monotonic()
                time.sleep(window)
                cpus.append(100 * (sum(node_cpu(p) for p in pids) - c0) / (time.monotonic() - w0))
                psss.append(sum(smaps_pss_kib(p) for p in pids))
    finally:
        for g in nodes + limits:
            g.stop()
            if hasattr(g, "dir"):
                pass
    row("%d waiting nodes at the menu: CPU; limit: C idle on the line" % count, cpu, cpu_limit,
        "near 0", unit="% of a core", scale=1.0)
    row("%d waiting nodes: memory (PSS); limit: C idle on the line" % count, pss, pss_limit, "<= 1.5x",
        unit="MiB", scale=1 / 1024)


def lock_wait_rows(binary, rounds, seconds):
    """A node waiting at its start for the player file another process holds locked, beside a
    C program idle on its line: wake-ups (context switches of all its threads) and system
    calls per second, processor use; then the caller hangs up and the node's end is timed."""
    directory = tempfile.mkdtemp(prefix="gorbly-bench-")
    make_files(directory, 0, int(time.time()), first=True)
    holder = open(os.path.join(directory, "GORBLYS.DAT"), "r+b")
    fcntl.lockf(holder, fcntl.LOCK_EX)
    # The wait must outlast the measurement: its half-minute time-out would end the node.
    node = Node(binary, nodelay=False, directory=directory, settings={"GORBLY_LOCK_TIMEOUT_MS": "600000"})
    limit = Limit("idle_limit")
    try:
        read_quiet(node.sock, 1.0)
        time.sleep(1.0)
        wakes, wakes_limit, cpu, cpu_limit = [], [], [], []
        window = seconds / rounds
        for _ in range(rounds):
            for pid, ws, cs in ((node.proc.pid, wakes, cpu), (limit.proc.pid, wakes_limit, cpu_limit)):
                s0, c0, w0 = node_switches(pid), node_cpu(pid), time.monotonic()
                time.sleep(window)
                wall = time.monotonic() - w0
                ws.append((node_switches(pid) - s0) / wall)
                cs.append(100 * (node_cpu(pid) - c0) / wall)
        # The tracer's attaching restarts each thread's blocked call: not the node's doing.
        calls = syscalls_during(node.proc.pid, lambda: time.sleep(seconds))
        calls.pop("restart_syscall", None)
        per_second = sum(calls.values()) / (seconds + 0.7)
        if node.proc.poll() is not None:
            raise RuntimeError("the node ended during its lock wait")
        node.sock.close()
        t0 = time.perf_counter()
        node.proc.wait(10)
        hang_up = time.perf_counter() - t0
    finally:
        if node.proc.poll() is None:
            node.proc.kill()
            node.proc.wait()
        limit.stop()
        holder.close()
        shutil.rmtree(directory, ignore_errors=True)
    row("lock wait (another process holds the player file): wake-ups; limit: C idle", wakes, wakes_limit,
        "<= 1/s", unit="/s", scale=1.0)
    print("  %-62s %s" % ("  system calls per second (strace, %.0f s), per wake-up" % seconds,
                          "%.1f, %.1f %r" % (per_second, per_second / max(statistics.mean(wakes), 1e-9), calls)), flush=True)
    row("lock wait: CPU; limit: C idle", cpu, cpu_limit, "-", unit="% of a core", scale=1.0)
    row("lock wait: the caller hangs up, to the node's end", hang_up, 0, "<= 300 ms")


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
    global LIMITS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.environ.get("GORBLY_BIN") or os.path.join(HERE, "..", "build", "gorbly"))
    parser.add_argument("--limits", help="folder of the native limits (default: beside --bin, else build/)")
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--big", type=int, default=1000000, help="players of the large login (0: none)")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--rounds", type=int, default=7, help="interleaved rounds of the caller's figures")
    parser.add_argument("--screens", type=int, default=300)
    parser.add_argument("--keys", type=int, default=300)
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    parser.add_argument("--flood", type=float, default=10.0, help="MB of the flood at the name field")
    parser.add_argument("--nodes", type=int, default=250, help="waiting nodes (0: none)")
    parser.add_argument("--only", default="", help="comma-separated parts: files,screens,echo,flood,nodes,lock,tcp,start")
    opts = parser.parse_args()
    binary = os.path.abspath(opts.bin)
    LIMITS = opts.limits or (os.path.dirname(binary) if os.path.exists(
        os.path.join(os.path.dirname(binary), "echo_limit")) else os.path.join(HERE, "..", "build"))
    parts = set(opts.only.split(",")) if opts.only else {"files", "screens", "echo", "flood", "nodes", "lock", "tcp", "start"}
    print("%s; limits from %s; medians of %d runs, %d interleaved rounds; load %s" %
          (binary, os.path.abspath(LIMITS), opts.runs, opts.rounds, " ".join(map(str, os.getloadavg()))), flush=True)
    if "files" in parts:
        player_file_rows(binary, opts.records, opts.big, opts.runs)
    print("a caller on loopback TCP and on a pty", flush=True)
    if "screens" in parts:
        screen_rows(binary, opts.rounds, opts.screens)
    if "echo" in parts:
        echo_rows(binary, opts.rounds, opts.keys)
    if "flood" in parts:
        flood_rows(binary, opts.rounds, opts.flood)
    if "nodes" in parts and opts.nodes:
        waiting_nodes_rows(binary, opts.rounds, opts.nodes, opts.idle)
    if "lock" in parts:
        lock_wait_rows(binary, opts.rounds, opts.idle)
    if "tcp" in parts:
        caller_rows(binary, opts.screens, opts.keys, opts.idle)
    if "start" in parts:
        print("start-up", flush=True)
        startup_rows(binary, max(opts.runs, 20))
    print("\nload at the end %s" % " ".join(map(str, os.getloadavg())))
    print("\n| figure | Gorbly | limit | ratio | goal |\n|---|---|---|---|---|")
    for r in ROWS:
        print("| %s | %s | %s | %s | %s |" % r)


if __name__ == "__main__":
    main()
