#!/usr/bin/python3
"""Measures, through the real binary, what a message between nodes costs: the wake-ups of a
node waiting at its main menu while nobody writes, and the time from the sender's last key of
an OLM to the waiting node's caller receiving it. A measurement, not a test.

    GORBLY_BIN=build/gorbly tools/comms_bench.py [messages]
"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import game as g  # noqa: E402
from harness import Terminal, node_door_sys, temp_dir  # noqa: E402


def wakeups(pid):
    """Context switches of the process so far: each is a wake-up."""
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":", 1) for line in f if "ctxt_switches" in line)
    return sum(int(v) for v in fields.values())


def node(data, number, user):
    term = Terminal(["/F=" + node_door_sys(data, number, user, user), "/DATA=" + data], env=g.clock_env())
    caller = g.Player(term, timeout=30)
    caller.to_main_menu()
    return caller


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    data = temp_dir()
    one = two = None
    try:
        one = node(data, 1, "Ann One")
        two = node(data, 2, "Bob Two")
        one.wait(lambda: one.idle(), "node 1 asleep")
        before = wakeups(one.term.pid)
        time.sleep(10)
        idle = wakeups(one.term.pid) - before
        print("node waiting at its main menu, nobody writing: %d wake-ups in 10 s" % idle)

        two.send("7")
        two.wait(lambda: two.cursor_line().startswith("Command>") and "Communications Menu" in two.text(), "menu")
        latencies = []
        for i in range(count):
            one.wait(lambda: one.idle(), "node 1 asleep")
            two.send("2")
            two.wait_cursor_line(lambda l: l.startswith("Node number or Handle:"), "question")
            two.term.send("1\r")
            two.wait_cursor_line(lambda l: l.startswith("Message:"), "line")
            text = "ping %04d" % i
            two.term.send(text)
            two.wait_cursor_line(lambda l: l.endswith(text), "typed")
            mark = len(one.term.raw)
            start = time.monotonic()
            two.term.send("\r")
            while text.encode() not in one.term.raw[mark:]:
                one.term.pump(0.001)
            latencies.append((time.monotonic() - start) * 1000)
            two.wait(two.at_pause, "answer")
            two.send(" ")
            two.wait(lambda: two.cursor_line().startswith("Command>"), "menu again")
        print("OLM, sender's Enter to the waiting caller's screen, %d messages: median %.2f ms, p99 %.2f ms, "
              "max %.2f ms" % (count, percentile(latencies, 50), percentile(latencies, 99), max(latencies)))
    finally:
        for c in (one, two):
            if c:
                c.term.kill_quietly()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
