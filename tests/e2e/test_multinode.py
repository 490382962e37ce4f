"""Many nodes at once on one data directory, each a real gorbly process in its own terminal:
new and returning callers, clocks on both sides of a day change, and a node killed in the
middle of the daily maintenance."""
import fcntl
import hashlib
import os
import shutil
import signal
import sys
import threading
import time
import unittest

from harness import game as g
from harness import Terminal, temp_dir

DAY = "2026-12-23"
YESTERDAY = "2026-12-22"
NODES = 24
FILLERS = 3000
# Steals, donor visits, odd jobs, nights out, mall visits, lucky finds of the returning callers.
OLD_COUNTERS = [1, 0, 1, 2, 1, 0]


def node_clock(i):
    """Every third node starts just before midnight of the day the game file was last
    started, so its run (logged in on that day, unless the machine is slow) goes on into the
    next day; the others start on the next day, so the first of them runs the maintenance
    while the rest play."""
    if i % 3 == 2:
        return YESTERDAY + " 23:59:58"
    return "%s 12:00:%02d" % (DAY, i)


class SeveralNodes(g.DataDirTest):
    def write_files(self):
        """Fillers with the returning callers among them, last started yesterday morning."""
        morning = g.seconds(YESTERDAY + " 08:00:00")
        with open(self.path("GORBLY.DAT"), "wb") as f:
            f.write(g.encode_game(morning))
        records = []
        for i in range(FILLERS):
            records.append(g.encode_player("Filler %04d" % i, "Filler User %04d" % i, last_played=morning,
                                           gloobies=i))
            if i % (FILLERS // (NODES // 2)) == 7:
                n = len([r for r in records if r.startswith(b"\x08Oldie")])
                records.append(g.encode_player("Oldie %02d" % n, "Old Caller %02d" % n, last_played=morning,
                                               gloobies=100 * n + 5, counters=OLD_COUNTERS))
        with open(self.path("GORBLYS.DAT"), "wb") as f:
            f.write(b"".join(records))
        return records

    def play(self, i, caller, results, delay):
        """A node's whole run: to the main menu, the mall (32 Gloobies) and an odd job, the
        status screen, and quitting. A gated node is let go after delay seconds."""
        try:
            if delay is not None:
                time.sleep(delay)
                caller.term.send("\n")
            caller.to_main_menu()
            caller.command("4")
            caller.command("3")
            holding = caller.status_gloobies()
            code, saved = caller.quit()
            results[i] = (code, holding, saved, caller.seen)
        except BaseException as e:  # reported by the main thread
            results[i] = e

    def test_every_player_once_with_its_last_saved_values(self):
        records = self.write_files()
        returning = NODES // 2
        users = ["Old Caller %02d" % n for n in range(returning)] + \
                ["New Caller %02d" % n for n in range(NODES - returning)]
        aliases = {u: u.replace("New Caller", "Newbie") for u in users}
        handles = {u: ("Oldie " + u[-2:]) if u.startswith("Old") else aliases[u] for u in users}
        # Returning and new callers mixed in the order of their starts.
        order = [users[k // 2 + (returning if k % 2 else 0)] for k in range(NODES)]

        # The first node is held in the middle of its maintenance by a record lock on the
        # player file, so the next eleven find the lock file and wait; the last twelve start
        # only while those play, each when its driver lets it.
        held = open(self.path("GORBLYS.DAT"), "r+b")
        self.addCleanup(held.close)
        fcntl.lockf(held, fcntl.LOCK_EX)
        callers = []
        for i, user in enumerate(order):
            gated = i >= NODES // 2
            term = g.start(self.data, user, alias=aliases[user], when=node_clock(i), gated=gated)
            self.terms.append(term)
            callers.append(g.Player(term, timeout=150))
            if i == 0:
                callers[0].wait(lambda: os.path.exists(self.path("MAINT.$$$")), "the first node's maintenance")
        for c in callers[1:NODES // 2]:
            c.wait(lambda: c.cursor_line().startswith("Command>") and g.LOCK_OPTION_2 in c.text(), "the lock wait")
        results = [None] * NODES
        threads = [threading.Thread(target=self.play, args=(i, c, results, 0.1 * (i - NODES // 2) if i >= NODES // 2
                                                           else None))
                   for i, c in enumerate(callers)]
        for t in threads:
            t.start()
        fcntl.lockf(held, fcntl.LOCK_UN)
        for t in threads:
            t.join(600)
        for i, r in enumerate(results):
            if isinstance(r, BaseException):
                raise AssertionError("node %d (%s): %s" % (i, order[i], r))
            self.assertIsNotNone(r, "node %d never ended" % i)
        for i in range(1, NODES // 2):
            self.assertIn("lock", results[i][3], "node %d did not wait at the lock" % i)
        print("\nnodes that waited at the lock: %d, that saw the maintenance notice: %d" %
              (sum("lock" in r[3] for r in results), sum("maintenance" in r[3] for r in results)),
              file=sys.stderr)

        self.assertFalse(os.path.exists(self.path("MAINT.$$$")))
        self.assertEqual(os.path.getsize(self.path("GORBLY.DAT")), 111)
        players = g.read_players(self.path("GORBLYS.DAT"))
        names = [p["Handle"] for p in players]
        self.assertEqual(len(names), len(set(names)), "a player is in the file twice")
        self.assertEqual(len(players), len(records) + NODES - returning)
        # The players that were there keep their places and, untouched, their bytes.
        with open(self.path("GORBLYS.DAT"), "rb") as f:
            data = f.read()
        self.assertEqual(names[:len(records)], [g.decode_player(r)["Handle"] for r in records])
        for k, r in enumerate(records):
            if not r.startswith(b"\x08Oldie"):
                self.assertEqual(data[k * 268:(k + 1) * 268], r)
        by_handle = {p["Handle"]: p for p in players}
        crossed = 0
        for i, user in enumerate(order):
            code, holding, saved, seen = results[i]
            with self.subTest(node=i, user=user):
                self.assertEqual(code, 0)
                self.assertEqual(saved, holding)
                p = by_handle[handles[user]]
                self.assertEqual(p["Gloobies"], saved)
                self.assertEqual(p["BbsUserName"], user)
                self.assertEqual(p["BbsAlias"], aliases[user])
                self.assertGreaterEqual(p["LastPlayed"], g.seconds(node_clock(i)))
                new = user.startswith("New")
                self.assertEqual("adults" in seen, new)
                if new:
                    self.assertGreaterEqual(names.index(p["Handle"]), len(records))
                    self.assertNotIn("debug", seen)
                    self.assertEqual(p["Counters"], [0, 0, 1, 0, 1, 0])
                elif "debug" in seen:
                    # The first login of the day: greeted and the day counters cleared.
                    self.assertEqual(p["Counters"], [0, 0, 1, 0, 1, 0])
                else:
                    # Still yesterday at the login: the odd job was done already.
                    self.assertFalse(node_clock(i).startswith(DAY))
                    self.assertEqual(p["Counters"], [1, 0, 1, 2, 2, 0])
                    crossed += p["LastPlayed"] >= g.seconds(DAY + " 00:00:00")
        print("nodes that logged in before midnight and saved after it: %d" % crossed, file=sys.stderr)


class ReplacedUnderANode(g.DataDirTest):
    def test_a_node_saves_into_the_file_that_another_nodes_maintenance_put_in_place(self):
        morning = g.seconds(DAY + " 08:00:00")
        with open(self.path("GORBLY.DAT"), "wb") as f:
            f.write(g.encode_game(morning))
        records = [g.encode_player("Keeper %d" % i, "Keeper User %d" % i, last_played=morning, gloobies=i)
                   for i in range(3)]
        with open(self.path("GORBLYS.DAT"), "wb") as f:
            f.write(b"".join(records))
        # A player of today at the main menu, holding the player file open.
        early = g.Player(g.start(self.data, "Early Bird", when=DAY + " 09:00:00"))
        self.terms.append(early.term)
        early.to_main_menu()
        held = os.stat(self.path("GORBLYS.DAT")).st_ino
        # Tomorrow's first start rebuilds the file under it, and its player is saved there.
        late = g.Player(g.start(self.data, "Night Owl", when="2026-12-24 00:00:05"))
        self.terms.append(late.term)
        late.to_main_menu()
        self.assertNotEqual(os.stat(self.path("GORBLYS.DAT")).st_ino, held)
        late_holding = late.status_gloobies()
        early.command("3")
        early_holding = early.status_gloobies()
        self.assertEqual(early.quit(), (0, early_holding))
        self.assertEqual(late.quit(), (0, late_holding))
        players = g.read_players(self.path("GORBLYS.DAT"))
        self.assertEqual([(p["Handle"], p["Gloobies"]) for p in players],
                         [("Keeper 0", 0), ("Keeper 1", 1), ("Keeper 2", 2), ("Early Bird", early_holding),
                          ("Night Owl", late_holding)])
        self.assertEqual(players[3]["Counters"], [0, 0, 1, 0, 0, 0])


class MaintenanceKilled(g.DataDirTest):
    RECORDS = 100000

    # A kill meant for the middle of the copy can land only after its end when the machine
    # is loaded (this test's process sleeps while the door copies on), so a start whose kill
    # came too late is done again with fresh files.
    ATTEMPTS = 5

    def kill_during_the_copy(self, data):
        morning = g.seconds(YESTERDAY + " 08:00:00")
        with open(self.path("GORBLY.DAT"), "wb") as f:
            f.write(g.encode_game(morning))
        with open(self.path("GORBLYS.DAT"), "wb") as f:
            f.write(data)
        self.term = g.start(self.data, "U%06d" % (self.RECORDS - 1), when=DAY + " 09:00:00")
        self.terms.append(self.term)
        lock = self.path("MAINT.$$$")
        # Killed once the copy into the lock file is under way.
        end = time.time() + 60
        while time.time() < end:
            try:
                if os.path.getsize(lock) >= 268 * 100:
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.001)
        os.kill(self.term.pid, signal.SIGKILL)
        self.assertEqual(self.term.wait_exit(), -signal.SIGKILL)
        try:
            return os.path.getsize(lock) < len(data)
        except FileNotFoundError:  # the whole maintenance had ended before the kill
            return False

    def test_sigkill_during_the_maintenance_leaves_every_record_and_the_next_node_maintains(self):
        morning = g.seconds(YESTERDAY + " 08:00:00")
        data = b"".join(g.encode_player("P%06d" % i, "U%06d" % i, last_played=morning, gloobies=i)
                        for i in range(self.RECORDS))
        digest = hashlib.sha256(data).hexdigest()
        lock = self.path("MAINT.$$$")
        for attempt in range(self.ATTEMPTS):
            if self.kill_during_the_copy(data):
                break
            print("attempt %d: the kill came after the copy had ended" % (attempt + 1), file=sys.stderr)
            g.kill_quietly(self.term)
            shutil.rmtree(self.data, ignore_errors=True)
            self.data = temp_dir()
            lock = self.path("MAINT.$$$")
        else:
            self.fail("no kill in %d starts came while the copy was under way" % self.ATTEMPTS)
        self.assertLess(os.path.getsize(lock), len(data))
        with open(self.path("GORBLYS.DAT"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest)

        # The lock file stays behind, but nobody holds its lock any more: the next node
        # removes it, says so on stderr, runs the maintenance itself and the caller plays.
        errors = self.path("stderr.txt")
        args = ["/L", "/V=10", "/U=U000000", "/A=U000000", "/DATA=" + self.data]
        self.term = Terminal(["-c", 'exec "$@" 2>"$0"', errors, g.GORBLY] + args,
                             env=g.clock_env(DAY + " 09:01:00"), program="/bin/sh")
        self.terms.append(self.term)
        c = g.Player(self.term)
        c.to_main_menu()
        self.assertIn("maintenance", c.seen)
        self.assertNotIn("lock", c.seen)
        c.command("3")
        holding = c.status_gloobies()
        self.assertEqual(c.quit(), (0, holding))
        self.assertFalse(os.path.exists(lock))
        with open(errors) as f:
            told = f.read()
        self.assertIn("Removed MAINT.$$$ in " + os.path.realpath(self.data), told)
        self.assertIn("ended during the daily maintenance", told)
        with open(self.path("GORBLYS.DAT"), "rb") as f:
            after = f.read()
        self.assertEqual(len(after), len(data))
        # Every record as it was, but the caller's own, which the game changed.
        self.assertEqual(after[g.PLAYER_SIZE:], data[g.PLAYER_SIZE:])
        first = g.decode_player(after[:g.PLAYER_SIZE])
        self.assertEqual((first["Handle"], first["Gloobies"]), ("P000000", holding))
        with open(self.path("GORBLY.DAT"), "rb") as f:
            self.assertEqual(g.decode_game(f.read())["LastStart"] // 86400, g.seconds(DAY + " 09:01:00") // 86400)

if __name__ == "__main__":
    unittest.main()
