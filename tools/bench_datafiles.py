#!/usr/bin/env python3
"""Measures the real binary with a large player file: the time from start to the title
screen for a caller found as the last record and for a new player, the time of one save, and
the daily maintenance. Measurements to read, not a test.

Usage: tools/bench_datafiles.py [--bin build-rel/gorbly] [--records 100000] [--runs 5]
(needs python3-pyte; run it on a RelWithDebInfo build on a quiet machine)."""
import argparse
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import game as g  # noqa: E402
from harness import temp_dir  # noqa: E402


def make_files(directory, records, last_start):
    """A game file last started at last_start and a player file of valid records."""
    with open(os.path.join(directory, "GORBLY.DAT"), "wb") as f:
        f.write(g.encode_game(last_start))
    day = last_start - 3600
    with open(os.path.join(directory, "GORBLYS.DAT"), "wb") as f:
        f.write(b"".join(g.encode_player("Player %06d" % i, "Caller %06d" % i, last_played=day, gloobies=i)
                         for i in range(records)))


def start(binary, directory, user):
    return g.start(directory, user, program=binary)


def until(caller, predicate, what):
    """Seconds until predicate holds, reading the screen all the while."""
    t0 = time.perf_counter()
    caller.wait(predicate, what, timeout=300)
    return time.perf_counter() - t0


def returning_run(binary, directory, user):
    """Start to title, and the quit (whose save finds the record) to the end of the program."""
    t0 = time.perf_counter()
    term = start(binary, directory, user)
    c = g.Player(term, timeout=300)
    c.wait(lambda: g.TITLE_PROMPT in c.text() or c.cursor_line().endswith(g.DEBUG_THINGY), "the title")
    to_title = time.perf_counter() - t0
    c.to_main_menu()
    c.send("Q")
    c.wait_cursor_line(lambda l: l.endswith("[Yes]?"), "the quit question")
    t0 = time.perf_counter()
    term.send("y")
    code = term.wait_exit(300)
    to_exit = time.perf_counter() - t0
    assert code == 0, code
    return to_title, to_exit


def new_player_run(binary, directory, user):
    """Start to the adults-only question, the name check, and the save of the new player up
    to the title; the times of the program only, not of the answers."""
    t0 = time.perf_counter()
    term = start(binary, directory, user)
    c = g.Player(term, timeout=300)
    c.wait_cursor_line(lambda l: l.endswith(g.ADULTS_QUESTION), "the adults-only question")
    to_question = time.perf_counter() - t0
    c.send("y")
    c.wait_cursor_line(lambda l: l.startswith("Name: "), "the name field")
    term.send("\r")
    name_check = until(c, lambda: c.cursor_line().endswith("are you sure (y/n)?"), "the confirmation")
    term.send("y")
    save = until(c, lambda: g.TITLE_PROMPT in c.text(), "the title")
    c.send("\r")
    c.wait(c.at_main_menu, "the main menu")
    c.send("Q")
    c.wait_cursor_line(lambda l: l.endswith("[Yes]?"), "the quit question")
    term.send("y")
    assert term.wait_exit(300) == 0
    return to_question, name_check, save


def show(label, values):
    print("%-58s median %7.1f ms  (min %.1f, max %.1f, %d runs)" %
          (label, 1000 * statistics.median(values), 1000 * min(values), 1000 * max(values), len(values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.environ.get("GORBLY_BIN") or os.path.join(HERE, "..", "build", "gorbly"))
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    binary = os.path.abspath(opts.bin)
    now = int(time.time())
    master = temp_dir()
    work = temp_dir()
    try:
        make_files(master, opts.records, now)
        print("%s, %d players (%d bytes)" % (binary, opts.records, os.path.getsize(os.path.join(master, "GORBLYS.DAT"))))

        def fresh():
            for name in ("GORBLY.DAT", "GORBLYS.DAT"):
                shutil.copyfile(os.path.join(master, name), os.path.join(work, name))

        small_title, small_exit = [], []
        one = temp_dir()
        make_files(one, 1, now)
        for _ in range(opts.runs):
            a, b = returning_run(binary, one, "Caller 000000")
            small_title.append(a)
            small_exit.append(b)

        title, leave = [], []
        fresh()
        last = "Caller %06d" % (opts.records - 1)
        for _ in range(opts.runs):
            a, b = returning_run(binary, work, last)
            title.append(a)
            leave.append(b)

        question, check, save = [], [], []
        for i in range(opts.runs):
            fresh()
            a, b, c = new_player_run(binary, work, "Newcomer %02d" % i)
            question.append(a)
            check.append(b)
            save.append(c)

        maintenance = []
        for _ in range(opts.runs):
            fresh()
            with open(os.path.join(work, "GORBLY.DAT"), "wb") as f:
                f.write(g.encode_game(now - 86400))
            a, _ = returning_run(binary, work, "Caller 000000")
            maintenance.append(a)

        show("1 player: start to title (returning caller)", small_title)
        show("1 player: quit answered to end (save included)", small_exit)
        show("start to title, caller is the last record", title)
        show("quit answered to end, save of the last record", leave)
        show("one save of the last record (the above less 1 player's)",
             [x - statistics.median(small_exit) for x in leave])
        show("new player: start to the adults-only question", question)
        show("new player: name entered to the confirmation (name search)", check)
        show("new player: confirmed to title (save of the new record)", save)
        show("new player: start to title, program's part",
             [a + b + c for a, b, c in zip(question, check, save)])
        show("first start of a day: start to the greeting (maintenance)", maintenance)
        shutil.rmtree(one, ignore_errors=True)
    finally:
        shutil.rmtree(master, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
