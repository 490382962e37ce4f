#!/usr/bin/env python3
"""The sysop tools on a large player file, each beside the limit measured in the same run:
/LIST and /SCORES= against one read of the file, /DELETE= and /RESET /YES against a copy of
the file with fsync and rename. Medians; measurements to read, never a test.

Usage: tools/bench_sysoptools.py [--bin build/gorbly] [--records 100000] [--runs 7]"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import game as g  # noqa: E402


def timed(cmd, runs, before=None, cwd=None):
    """Median seconds of runs of cmd; before() runs untimed ahead of each."""
    times = []
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            raise SystemExit("%s: exit %d: %s" % (cmd, done.returncode, done.stderr.decode()))
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "gorbly"))
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    gorbly = os.path.abspath(args.bin)
    data = tempfile.mkdtemp(prefix="gorbly-bench-")
    try:
        when = g.seconds("2026-12-24 08:00:00")
        players = b"".join(g.encode_player("Filler %07d" % i, "Filler User %07d" % i, last_played=when,
                                           gloobies=(i * 7919) % 100000) for i in range(args.records))
        path = os.path.join(data, "GORBLYS.DAT")

        def restore():
            with open(path, "wb") as f:
                f.write(players)

        restore()
        with open(os.path.join(data, "GORBLY.DAT"), "wb") as f:
            f.write(g.encode_game(when))
        tool = lambda *a: [gorbly] + list(a) + ["/DATA=" + data]
        read = timed(["cat", path], args.runs)
        copy = timed(["sh", "-c", "cp GORBLYS.DAT c.tmp && sync c.tmp && mv c.tmp copy.tmp"], args.runs, cwd=data)
        rows = [
            ("/LIST (to /dev/null)", timed(tool("/LIST"), args.runs), read, "one read"),
            ("/SCORES=top.ans", timed(tool("/SCORES=" + os.path.join(data, "top.ans")), args.runs), read, "one read"),
            ("/SCORES=top.txt", timed(tool("/SCORES=" + os.path.join(data, "top.txt")), args.runs), read, "one read"),
            ("/DELETE= one player", timed(tool("/DELETE=Filler 0000005"), args.runs, restore), copy, "copy+fsync"),
            ("/RESET /YES", timed(tool("/RESET", "/YES"), args.runs, restore), copy, "copy+fsync"),
        ]
        print("%d players, %d runs each (medians)" % (args.records, args.runs))
        print("limits: one read of the file %.1f ms; copy + fsync + rename %.1f ms" % (read * 1e3, copy * 1e3))
        for name, value, limit, what in rows:
            print("%-22s %8.1f ms  %6.2fx %s" % (name, value * 1e3, value / limit, what))
    finally:
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
