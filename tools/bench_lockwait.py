#!/usr/bin/env python3
"""What a node costs while another process holds the player file's lock: the processor time
of a node waiting at the login for 10 s, as a share of one core, beside the same node idle at
the main menu in the same run. A measurement to read, never a test.

Usage: tools/bench_lockwait.py [--bin build/gorbly] [--seconds 10]"""
import argparse
import fcntl
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import game as g  # noqa: E402
import harness.terminal  # noqa: E402


def cpu_ns(pid):
    """Processor time the process has had so far, in nanoseconds."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def share(pid, seconds):
    """The share of one core the process takes over the given wall-clock time, in percent."""
    c0, w0 = cpu_ns(pid), time.monotonic()
    time.sleep(seconds)
    c1, w1 = cpu_ns(pid), time.monotonic()
    return 100.0 * (c1 - c0) / 1e9 / (w1 - w0)


def node(data, locked, seconds):
    now = int(time.time())
    with open(os.path.join(data, "GORBLY.DAT"), "wb") as f:
        f.write(g.encode_game(now))
    with open(os.path.join(data, "GORBLYS.DAT"), "wb") as f:
        f.write(g.encode_player("Smithy", "John Smith", last_played=now))
    holder = open(os.path.join(data, "GORBLYS.DAT"), "r+b")
    if locked:
        fcntl.lockf(holder, fcntl.LOCK_EX)
    term = g.start(data, "John Smith")
    try:
        if locked:
            term.wait_for("LoADING")
        else:
            g.Player(term).to_main_menu()
        time.sleep(1)
        return share(term.pid, seconds)
    finally:
        g.kill_quietly(term)
        holder.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "gorbly"))
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    os.environ["GORBLY_BIN"] = os.path.abspath(args.bin)
    harness.terminal.GORBLY = os.environ["GORBLY_BIN"]
    data = tempfile.mkdtemp(prefix="gorbly-bench-")
    try:
        idle = node(data, False, args.seconds)
        waiting = node(data, True, args.seconds)
    finally:
        shutil.rmtree(data, ignore_errors=True)
    print("idle at the main menu: %.4f%% of a core" % idle)
    print("waiting for a held lock: %.4f%% of a core (%.1fx the idle node)" %
          (waiting, waiting / idle if idle > 0 else float("inf")))


if __name__ == "__main__":
    main()
