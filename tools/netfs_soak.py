#!/usr/bin/python3
"""Soak test of several machines on one data folder over GlusterFS, run by hand (not in CI).

Brings up one glusterd on loopback, a replica-2 volume with both bricks on 127.0.0.2 (glusterd
refuses 127.0.0.1), and one FUSE client per "machine", each its own mount of the volume. Nodes
run the real door on each mount: new and returning players, faked midnights (libfaketime fakes
the date only, FAKETIME_DONT_FAKE_MONOTONIC=1), SIGKILLs of players and of maintainers. At the
end every record is checked from the bricks. Needs root, FUSE and the Debian packages
glusterfs-server, glusterfs-client, faketime and python3-pyte.

    tools/netfs_soak.py soak --machines 2 --sessions 400       # the README's recipe
    tools/netfs_soak.py soak --machines 3 --sessions 400 --defaults   # GlusterFS as installed
    tools/netfs_soak.py cp --rounds 10        # a cp inside the volume, then the maintenance
    tools/netfs_soak.py contention            # 30 nodes on three mounts, 20,000 players
    tools/netfs_soak.py lost-client           # a FUSE client killed under its nodes

GORBLY_BIN names the door (build/gorbly by default). Everything lives under --work (default
/srv/gorbly-soak), which is emptied first; the volume and mounts are taken down at the end.
"""
import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
os.environ.setdefault("GORBLY_BIN", os.path.join(SRC, "build", "gorbly"))
sys.path.insert(0, os.path.join(SRC, "tests", "e2e"))
from harness import PtyHost, base_env, door_sys  # noqa: E402  (a host's start: stderr is the host's log)
from harness import game as g  # noqa: E402  (the e2e harness: a caller driven through the game)

VOLUME = "gorblysoak"
HOST = "127.0.0.2"
CACHES_OFF = ["performance.stat-prefetch", "performance.quick-read", "performance.write-behind",
              "performance.open-behind", "performance.io-cache", "performance.read-ahead",
              "performance.readdir-ahead", "performance.nl-cache"]
# A write on a replica keeps the file's replica lock for a second after it (eager lock), for the
# next write of the same client; every other machine's save waits that second.
RECIPE_SET = [("cluster.eager-lock", "off")]
MOUNT_OFF = "direct-io-mode=enable,attribute-timeout=0,entry-timeout=0,negative-timeout=0"
DAY0 = "2027-03-01"


def run(*argv, check=True):
    r = subprocess.run(list(argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), r.stdout.strip()))
    return r.stdout


def day(n, clock="12:00:00"):
    """The date n days after DAY0 with a time of day, as libfaketime takes it."""
    t = time.mktime(time.strptime(DAY0, "%Y-%m-%d")) + n * 86400
    return time.strftime("%Y-%m-%d ", time.localtime(t)) + clock


class Volume:
    """The volume and its mounts, one a machine."""

    def __init__(self, work, machines, caches_off, settings=()):
        self.work, self.machines, self.caches_off, self.settings = work, machines, caches_off, settings
        self.bricks = [os.path.join(work, "bricks", b) for b in ("a", "b")]
        self.mounts = [os.path.join(work, "m%d" % i) for i in range(machines)]
        self.started_glusterd = None  # the pid of the glusterd this run started

    def up(self):
        if subprocess.run(["pgrep", "-x", "glusterd"], stdout=subprocess.DEVNULL).returncode != 0:
            run("glusterd")
            # It writes no pid file when started so: the one running now is this run's.
            self.started_glusterd = int(run("pgrep", "-x", "-n", "glusterd").split()[0])
            deadline = time.monotonic() + 30
            while run("gluster", "--mode=script", "pool", "list", check=False).find("localhost") < 0:
                if time.monotonic() > deadline:
                    raise RuntimeError("glusterd did not answer within 30 s")
                time.sleep(0.2)
        self.down(quiet=True)
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        for b in self.bricks:
            os.makedirs(b)
        run("gluster", "--mode=script", "volume", "create", VOLUME, "replica", "2",
            *["%s:%s" % (HOST, b) for b in self.bricks], "force")
        if self.caches_off:
            for o in CACHES_OFF:
                run("gluster", "--mode=script", "volume", "set", VOLUME, o, "off")
            for o, value in RECIPE_SET:
                run("gluster", "--mode=script", "volume", "set", VOLUME, o, value)
        for setting in self.settings:
            run("gluster", "--mode=script", "volume", "set", VOLUME, *setting.split("=", 1))
        run("gluster", "--mode=script", "volume", "start", VOLUME)
        for m in self.mounts:
            self.mount(m)

    def mount(self, m):
        os.makedirs(m, exist_ok=True)
        opts = ["-o", MOUNT_OFF] if self.caches_off else []
        run("mount", "-t", "glusterfs", *opts, "%s:/%s" % (HOST, VOLUME), m)

    def client_pid(self, m):
        """The FUSE client process serving mount m."""
        for line in run("pgrep", "-a", "glusterfs").splitlines():
            pid, *argv = line.split()
            if argv and argv[-1] == m:
                return int(pid)
        raise RuntimeError("no client for " + m)

    def down(self, quiet=False):
        for m in self.mounts:
            run("umount", "-l", m, check=False)
        run("gluster", "--mode=script", "volume", "stop", VOLUME, "force", check=False)
        run("gluster", "--mode=script", "volume", "delete", VOLUME, check=False)
        if not quiet and self.started_glusterd:
            os.kill(self.started_glusterd, signal.SIGTERM)
            # Gone before the next run looks for a glusterd to use.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                try:
                    os.kill(self.started_glusterd, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)

    def folder(self, i):
        return os.path.join(self.mounts[i], "bbs")

    def brick_file(self, name, brick=0):
        return os.path.join(self.bricks[brick], "bbs", name)


def write_start_files(folder, players, last_start_day):
    """GORBLY.DAT last started on that day, and returning players P00000.. with 100 + i."""
    os.makedirs(folder, exist_ok=True)
    last = g.seconds(day(last_start_day, "08:00:00"))
    with open(os.path.join(folder, "GORBLY.DAT"), "wb") as f:
        f.write(g.encode_game(last))
    with open(os.path.join(folder, "GORBLYS.DAT"), "wb") as f:
        f.write(b"".join(g.encode_player("P%05d" % i, "User %05d" % i, last_played=last, gloobies=100 + i)
                         for i in range(players)))


class LockTrace:
    """The lock waits of the door, measured where it waits: each node runs under strace, which
    times every blocking lock request (F_SETLKW, in the lock wait's helper thread) and, with
    seccomp-bpf, stops the node at no other system call."""

    SETLKW = re.compile(r"^(\d+) .*fcntl\(\d+, F_SETLKW, \{l_type=(F_\w+)")
    RESUMED = re.compile(r"^(\d+) <\.\.\. fcntl resumed>.*<([\d.]+)>$")
    FINISHED = re.compile(r"<([\d.]+)>$")

    def __init__(self, work):
        self.dir = os.path.join(work, "locktrace")
        os.makedirs(self.dir, exist_ok=True)
        self.program = os.path.join(self.dir, "gorbly-traced")
        with open(self.program, "w") as f:
            f.write('#!/bin/sh\nexec strace -f -qq -ttt -T --seccomp-bpf -e trace=fcntl -o "%s/fcntl.$$" "%s" "$@"\n'
                    % (self.dir, os.environ["GORBLY_BIN"]))
        os.chmod(self.program, 0o755)

    def waits(self):
        """Every blocking lock request of every node: (lock type, seconds it blocked)."""
        found = []
        for name in os.listdir(self.dir):
            if not name.startswith("fcntl."):
                continue
            pending = {}
            with open(os.path.join(self.dir, name)) as f:
                for line in f:
                    line = line.rstrip()
                    m = self.SETLKW.match(line)
                    if m:
                        done = self.FINISHED.search(line)
                        if done and "<unfinished" not in line:
                            found.append((m.group(2), float(done.group(1))))
                        else:
                            pending[m.group(1)] = m.group(2)
                        continue
                    m = self.RESUMED.match(line)
                    if m and m.group(1) in pending:
                        found.append((pending.pop(m.group(1)), float(m.group(2))))
        return found


def figures(values):
    """Median, p90 and max of a list of seconds, as text."""
    v = sorted(values)
    if not v:
        return "none"
    return "median %.2f s, p90 %.2f s, max %.2f s (%d)" % (statistics.median(v), v[int(0.9 * (len(v) - 1))], v[-1],
                                                            len(v))


class Soak:
    """Sessions on the mounts, the expected record of every player, and what was seen."""

    def __init__(self, vol, players, sessions, nodes, days, kill_rate, maint_kill_rate, seed):
        self.vol, self.sessions, self.nodes, self.days = vol, sessions, nodes, days
        self.kill_rate, self.maint_kill_rate = kill_rate, maint_kill_rate
        self.rng = random.Random(seed)
        self.lock = threading.Lock()
        self.expected = {"User %05d" % i: 100 + i for i in range(players)}  # user -> Gloobies, None unknown
        self.handles = {"User %05d" % i: "P%05d" % i for i in range(players)}
        self.busy = set()
        self.next_session = 0
        self.new_count = 0
        self.stale_loads = []
        self.exits = {}
        self.kills = self.maint_kills = 0
        self.failures = []
        self.history = {}  # user -> what each session of the user saw: (session, machine, start, what)
        self.faults = []
        self.title_times = []  # new players: start to title, start to main menu
        self.menu_times = []
        self.quit_times = []

    def pick(self):
        """The next session's number, machine, day, start clock and caller; None when done."""
        with self.lock:
            if self.next_session >= self.sessions:
                return None
            k = self.next_session
            self.next_session += 1
            d = 1 + k * self.days // self.sessions
            clock = "%02d:%02d:%02d" % (9 + k % 12, k % 60, (7 * k) % 60)
            # Some sessions begin a moment before midnight and play on into the next day.
            if self.rng.random() < 0.1:
                clock, d = "23:59:5%d" % self.rng.randrange(10), d - 1
            if self.rng.random() < 0.3:
                self.new_count += 1
                user = "New %05d" % self.new_count
                self.handles[user] = "N%05d" % self.new_count
                self.expected[user] = None
            else:
                free = [u for u in self.expected if u not in self.busy]
                user = self.rng.choice(free)
            self.busy.add(user)
            return k, k % len(self.vol.mounts), day(d, clock), user

    def session(self, k, machine, when, user):
        folder = self.vol.folder(machine)
        handle = self.handles[user]
        new = user.startswith("New")
        term = g.start(folder, user, alias=handle, when=when)
        err = ""
        try:
            caller = g.Player(term, timeout=120)
            started = time.monotonic()
            # A node that may be the day's maintainer is killed as it works, now and then.
            if self.rng.random() < self.maint_kill_rate:
                end = time.monotonic() + 0.5
                while time.monotonic() < end and not os.path.exists(os.path.join(folder, "MAINT.$$$")):
                    term.pump(0.01)
                if os.path.exists(os.path.join(folder, "MAINT.$$$")):
                    os.kill(term.pid, signal.SIGKILL)
                    term.wait_exit(10)
                    with self.lock:
                        self.maint_kills += 1
                    return
            caller.to_main_menu()
            if new:
                with self.lock:
                    self.title_times.append(caller.seen_at["title"] - started)
                    self.menu_times.append(time.monotonic() - started)
            # What the login loaded: the status screen's Gloobies and the fine the first menu took.
            first_fine = g.menu_fine(caller.text())
            holding = caller.status_gloobies()
            loaded = holding + g.menu_fine(caller.text()) + first_fine
            with self.lock:
                want = self.expected[user]
                self.history.setdefault(user, []).append((k, machine, when, "loaded %d" % loaded))
                if isinstance(want, int) and want != loaded:
                    self.stale_loads.append((k, user, want, loaded))
            if self.rng.random() < self.kill_rate:
                caller.command("3")
                os.kill(term.pid, signal.SIGKILL)
                term.wait_exit(10)
                with self.lock:
                    self.kills += 1
                    if new and self.expected[user] is None:
                        self.expected[user] = "any"  # saved at the login with what it had then
                return
            caller.command("4")
            caller.command("3")
            holding = caller.status_gloobies()
            quit_at = time.monotonic()
            code, saved = caller.quit()
            with self.lock:
                self.quit_times.append(time.monotonic() - quit_at)
                self.exits[code] = self.exits.get(code, 0) + 1
                self.history.setdefault(user, []).append((k, machine, when, "quit %s saved %s" % (code, saved)))
                if code == 0 and saved == holding:
                    self.expected[user] = saved
                else:
                    self.failures.append((k, user, code, term.text()[-300:]))
        except Exception as e:  # the node's screen tells what went wrong
            with self.lock:
                self.failures.append((k, user, repr(e), term.text()[-500:]))
            g.kill_quietly(term)
        finally:
            text = term.text()
            for fault in ("not reachable", "Timeout", "System error", "could not be saved"):
                if fault in text:
                    with self.lock:
                        self.faults.append((k, user, fault))
            with self.lock:
                self.busy.discard(user)
            g.kill_quietly(term)

    def worker(self):
        while True:
            job = self.pick()
            if job is None:
                return
            self.session(*job)

    def run(self):
        threads = [threading.Thread(target=self.worker) for _ in range(self.nodes)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        # One last caller on the last day settles a maintenance a kill left unfinished.
        term = g.start(self.vol.folder(0), "User 00000", alias="P00000", when=day(self.days + 1))
        c = g.Player(term, timeout=120)
        c.to_main_menu()
        code, saved = c.quit()
        self.expected["User 00000"] = saved if code == 0 else self.expected["User 00000"]

    def check(self):
        """Every record from the bricks: (lost, doubled callers and game names, wrong values,
        MAINT.$$$ left, replicas equal)."""
        players = g.read_players(self.vol.brick_file("GORBLYS.DAT"))
        with open(self.vol.brick_file("GORBLYS.DAT"), "rb") as f, \
                open(self.vol.brick_file("GORBLYS.DAT", 1), "rb") as h:
            replicas_equal = f.read() == h.read()
        by_user = {}
        for p in players:
            by_user.setdefault(p["BbsUserName"], []).append(p)
        lost = [u for u, v in self.expected.items() if v is not None and u not in by_user]
        doubled = [u for u, ps in by_user.items() if len(ps) > 1]
        handles = [p["Handle"] for p in players]
        doubled += sorted(h for h in set(handles) if handles.count(h) > 1)
        wrong = [(u, v, by_user[u][0]["Gloobies"]) for u, v in self.expected.items()
                 if isinstance(v, int) and u in by_user and by_user[u][0]["Gloobies"] != v]
        maint_left = os.path.exists(self.vol.brick_file("MAINT.$$$"))
        return players, lost, doubled, wrong, maint_left, replicas_equal


def cmd_soak(a):
    vol = Volume(a.work, a.machines, not a.defaults, a.set)
    vol.up()
    try:
        write_start_files(vol.folder(0), a.players, 0)
        soak = Soak(vol, a.players, a.sessions, a.nodes, a.days, a.kill_rate, a.maint_kill_rate, a.seed)
        started = time.monotonic()
        soak.run()
        took = time.monotonic() - started
        players, lost, doubled, wrong, maint_left, replicas_equal = soak.check()
        print("machines %d, caches %s, %d sessions on %d nodes over %d faked days, %.0f s" %
              (a.machines, "on (defaults)" if a.defaults else "off (README)", a.sessions, a.nodes, a.days, took))
        print("SIGKILLs: %d players, %d maintainers; exit codes of the quits: %s" %
              (soak.kills, soak.maint_kills, dict(sorted(soak.exits.items()))))
        print("records %d; lost %d, doubled %d, wrong value %d, stale loads %d, MAINT.$$$ left: %s, "
              "replicas equal: %s" % (len(players), len(lost), len(doubled), len(wrong), len(soak.stale_loads),
                                      maint_left, replicas_equal))
        print("failed sessions %d; fault lines seen: %d" % (len(soak.failures), len(soak.faults)))
        print("new players' start to title:", figures(soak.title_times))
        print("new players' start to main menu:", figures(soak.menu_times))
        print("quit to exit:", figures(soak.quit_times))
        for f in soak.failures[:5]:
            print("  failure:", f[:3], repr(f[3][-200:]))
        for w in (lost[:5], doubled[:5], wrong[:5], soak.stale_loads[:5]):
            if w:
                print("  e.g.", w)
        for user in sorted({w[0] for w in wrong} | {s[1] for s in soak.stale_loads})[:6]:
            print("  %s:" % user, soak.history.get(user))
        return 0 if not (lost or doubled or wrong or soak.stale_loads or maint_left or soak.failures) else 1
    finally:
        vol.down()


def play_and_quit(folder, user, handle, when, commands=("4", "3")):
    term = g.start(folder, user, alias=handle, when=when)
    c = g.Player(term, timeout=120)
    try:
        c.to_main_menu()
        for k in commands:
            c.command(k)
        holding = c.status_gloobies()
        code, saved = c.quit()
        return code, holding, saved, term.text()
    finally:
        g.kill_quietly(term)


def cmd_cp(a):
    """A cp of GORBLYS.DAT inside the volume on machine A, a save on machine B, then the next
    day's first start (the maintenance) on A: is B's save kept?"""
    vol = Volume(a.work, 2, not a.defaults, a.set)
    vol.up()
    kept = 0
    try:
        write_start_files(vol.folder(0), a.players, 0)
        for r in range(a.rounds):
            a_dir, b_dir = vol.folder(0), vol.folder(1)
            # The day's maintenance is done first, so the next start of the round is the next day's.
            play_and_quit(a_dir, "User 00001", "P00001", day(2 * r + 1))
            run("cp", os.path.join(a_dir, "GORBLYS.DAT"), os.path.join(a_dir, "BACKUP.DAT"))
            code, holding, saved, _ = play_and_quit(b_dir, "User 00002", "P00002", day(2 * r + 1, "13:00:00"))
            play_and_quit(a_dir, "User 00003", "P00003", day(2 * r + 2))
            got = {p["BbsUserName"]: p["Gloobies"] for p in g.read_players(vol.brick_file("GORBLYS.DAT"))}
            ok = code == 0 and got.get("User 00002") == saved
            kept += ok
            print("round %d: B saved %s, after A's maintenance %s: %s" %
                  (r + 1, saved, got.get("User 00002"), "kept" if ok else "LOST"))
        print("B's save kept after A's maintenance: %d of %d" % (kept, a.rounds))
        return 0 if kept == a.rounds else 1
    finally:
        vol.down()


def cmd_contention(a):
    """Many nodes on three mounts saving new players into a big file at once."""
    vol = Volume(a.work, 3, not a.defaults, a.set)
    vol.up()
    try:
        write_start_files(vol.folder(0), a.players, 1)  # the maintenance of day 1 is done
        # (start to title, start to main menu, quit to exit, exit code or failure) a session
        results, lock = [], threading.Lock()
        trace = LockTrace(a.work) if not a.no_trace else None

        def node(i):
            for r in range(a.rounds):
                user, handle = "Busy %02d %02d" % (i, r), "B%02d%02d" % (i, r)
                started = time.monotonic()
                term = g.start(vol.folder(i % 3), user, alias=handle, when=day(1, "10:%02d:00" % i),
                               program=trace.program if trace else None)
                c = g.Player(term, timeout=120)
                try:
                    c.to_main_menu()
                    menu = time.monotonic() - started
                    title = c.seen_at["title"] - started
                    c.command("3")
                    quit_at = time.monotonic()
                    code, saved = c.quit()
                    with lock:
                        results.append((title, menu, time.monotonic() - quit_at, code))
                except Exception as e:
                    with lock:
                        results.append((None, None, None, "%s; the screen's end: %r" % (str(e).splitlines()[0],
                                                                                      term.text().rstrip()[-300:])))
                finally:
                    g.kill_quietly(term)

        begun = time.monotonic()
        threads = [threading.Thread(target=node, args=(i,)) for i in range(a.nodes)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        took = time.monotonic() - begun
        codes = {}
        for r in results:
            codes[r[3]] = codes.get(r[3], 0) + 1
        players = g.read_players(vol.brick_file("GORBLYS.DAT"))
        names = [p["BbsUserName"] for p in players]
        handles = [p["Handle"] for p in players]
        print("%d nodes on 3 mounts, %d players, %d new players each, %.0f s: exit codes %s" %
              (a.nodes, a.players, a.rounds, took, codes))
        print("new players' start to title:", figures([r[0] for r in results if r[0] is not None]))
        print("new players' start to main menu:", figures([r[1] for r in results if r[1] is not None]))
        print("quit to exit (the save's lock wait, the save, the exit):",
              figures([r[2] for r in results if r[2] is not None]))
        if trace:
            waits = trace.waits()
            print("lock waits (F_SETLKW, strace -T), all:", figures([w for _, w in waits]))
            for kind, what in (("F_RDLCK", "shared"), ("F_WRLCK", "exclusive")):
                print("lock waits, %s:" % what, figures([w for k, w in waits if k == kind]))
        doubled = (len(names) - len(set(names)), len(handles) - len(set(handles)))
        print("records %d (expected %d), doubled callers %d, doubled game names %d" %
              (len(players), a.players + a.nodes * a.rounds, doubled[0], doubled[1]))
        for r in results:
            if r[0] is None:
                print("  failure:", r[3])
        ok = len(players) == a.players + a.nodes * a.rounds and doubled == (0, 0) and codes == {0: len(results)}
        return 0 if ok else 1
    finally:
        vol.down()


def cmd_lost_client(a):
    """The FUSE client of machine C killed while a node plays there and another starts."""
    vol = Volume(a.work, 3, not a.defaults, a.set)
    vol.up()
    try:
        write_start_files(vol.folder(0), 50, 1)
        folder = vol.folder(2)
        os.makedirs(os.path.join(a.work, "drop"), exist_ok=True)
        drop = door_sys(os.path.join(a.work, "drop"), "COM1:")
        env = base_env(g.clock_env(day(1)))
        host = PtyHost(["/F=" + drop, "/DATA=" + folder], env)
        c = g.Player(host, timeout=60)
        c.to_main_menu()
        os.kill(vol.client_pid(vol.mounts[2]), signal.SIGKILL)
        time.sleep(0.5)
        c.send("Q")
        c.wait_cursor_line(lambda l: l.endswith("Are you sure you wish to quit [Yes]?"), "the quit question")
        host.send("y")
        code = host.wait_exit(60)
        host.read_rest()
        print("node playing on the lost mount: exit %s, stderr:" % code)
        for line in host.err.decode(errors="replace").splitlines():
            print("   ", line)
        later = PtyHost(["/F=" + drop, "/DATA=" + folder], env)
        code = later.wait_exit(60)
        later.read_rest()
        print("node starting on the lost mount: exit %s, stderr:" % code)
        for line in later.err.decode(errors="replace").splitlines():
            print("   ", line)
        log = os.path.join(os.path.dirname(os.environ["GORBLY_BIN"]), "ERROR.LOG")
        print("ERROR.LOG in the program's folder:", os.path.exists(log))
        return 0
    finally:
        vol.down()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", choices=["soak", "cp", "contention", "lost-client"])
    p.add_argument("--work", default="/srv/gorbly-soak")
    p.add_argument("--machines", type=int, default=2)
    p.add_argument("--defaults", action="store_true", help="GlusterFS as installed: caches on")
    p.add_argument("--sessions", type=int, default=400)
    p.add_argument("--nodes", type=int, default=20)
    p.add_argument("--days", type=int, default=10)
    p.add_argument("--players", type=int, default=200)
    p.add_argument("--kill-rate", type=float, default=0.1)
    p.add_argument("--maint-kill-rate", type=float, default=0.05)
    p.add_argument("--rounds", type=int, default=10)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--set", action="append", default=[], metavar="OPTION=VALUE",
                   help="a volume option more, as gluster volume set takes it")
    p.add_argument("--no-trace", action="store_true", help="contention: no strace of the lock waits")
    a = p.parse_args()
    if a.what == "contention":
        a.nodes = a.nodes if a.nodes != 20 else 30
        a.players = a.players if a.players != 200 else 20000
        a.rounds = a.rounds if a.rounds != 10 else 3
    if os.geteuid() != 0:
        sys.exit("netfs_soak: needs root (glusterd, mount)")
    return {"soak": cmd_soak, "cp": cmd_cp, "contention": cmd_contention, "lost-client": cmd_lost_client}[a.what](a)


if __name__ == "__main__":
    sys.exit(main())
