"""The sysop's tools through the real binary while real nodes play: the player list, removing
a player, a new season, and the score bulletins (on the command line and from the daily
maintenance), the bulletins read back through a terminal emulator."""
import fcntl
import os
import re
import signal
import sys
import threading
import time
import unittest

import pyte

from harness import game as g
from harness import GORBLY, Terminal, temp_dir
from harness import holds_lock, wait_until, waits_for_lock, wchan
from harness.sysop import start_tool, tool

DAY = "2026-12-23"
MORNING = g.seconds(DAY + " 08:00:00")
NOON = DAY + " 12:00:00"
# Our own ANSI sequences in a bulletin: colours, clear screen, cursor home.
OWN_SEQUENCE = re.compile(rb"\x1b\[[0-9;]*[mJH]")


def listed_handles(stdout):
    """The Handle column of /LIST's code page 437 table, sliced at the heading's columns."""
    lines = stdout.decode("cp437").split("\n")
    start, end = lines[0].index("Handle"), lines[0].index("BBS user name")
    rows = lines[1:lines.index("")]
    return [row[start:end].rstrip() for row in rows]


def fillers(n, gloobies=lambda i: i, when=MORNING):
    return [g.encode_player("Filler %04d" % i, "Filler User %04d" % i, last_played=when, gloobies=gloobies(i))
            for i in range(n)]


class ToolTest(g.DataDirTest):
    def write_files(self, records, last_start=MORNING):
        self.write("GORBLY.DAT", g.encode_game(last_start))
        self.write("GORBLYS.DAT", b"".join(records))

    def node(self, user, env=None, when=NOON):
        args = ["/L", "/V=10", "/U=" + user, "/A=" + user, "/DATA=" + self.data]
        full = g.clock_env(when)
        full.update(env or {})
        term = Terminal(args, env=full)
        self.terms.append(term)
        return g.Player(term, timeout=120)

    def start_tool(self, *args):
        """A sysop tool started on the test's data folder; killed, if still running, at the end."""
        run = start_tool(self.data, *args)
        self.addCleanup(lambda: run.poll() is None and (run.kill(), run.communicate()))
        return run

    def sessions(self, users, results):
        """One node after another, a new player each: to the main menu (the player is saved
        there), a mall visit, the status and quitting (saved again). results gets each
        session's exit code, saved and held Gloobies by user."""
        try:
            for user in users:
                caller = self.node(user)
                caller.to_main_menu()
                caller.command("4")
                holding = caller.status_gloobies()
                results[user] = caller.quit() + (holding,)
        except BaseException as e:  # reported by the main thread
            results[users[0]] = e

    def play_while(self, rounds, work):
        """Plays sessions of new players on three nodes at once, rounds each, while work()
        runs again and again; returns the sessions' results by user and how often work ran
        while they played."""
        results = {}
        lines = [["Node %d Caller %d" % (n, r) for r in range(rounds)] for n in range(3)]
        threads = [threading.Thread(target=self.sessions, args=(line, results)) for line in lines]
        for t in threads:
            t.start()
        runs = 0
        while any(t.is_alive() for t in threads):
            work()
            runs += 1
        for t in threads:
            t.join(300)
        for user in sum(lines, []):
            r = results.get(user)
            if isinstance(r, BaseException):
                raise AssertionError("%s: %s" % (user, r))
            self.assertIsNotNone(r, "%s never played" % user)
            code, saved, holding = r
            self.assertEqual((code, saved), (0, holding), user)
        return results, runs

    def assert_no_leftovers(self, directory=None):
        left = [n for n in os.listdir(directory or self.data) if n.endswith((".tmp", ".$$$"))]
        self.assertEqual(left, [])


class ListWhilePlaying(ToolTest):
    def test_every_player_once_while_three_nodes_play_and_save(self):
        self.write_files(fillers(300))
        fixed = ["Filler %04d" % i for i in range(300)]

        def list_once():
            out = tool(self.data, "/LIST")
            self.assertEqual(out.returncode, 0, out.stderr)
            shown = listed_handles(out.stdout)
            self.assertEqual(len(shown), len(set(shown)), "a player listed twice")
            self.assertEqual(sorted(h for h in shown if h.startswith("Filler")), fixed)

        results, runs = self.play_while(6, list_once)
        print("\n/LIST runs while the nodes played: %d" % runs, file=sys.stderr)
        self.assertGreater(runs, 3)
        # Highest Gloobies first, every player once.
        out = tool(self.data, "/LIST")
        players = {p["Handle"]: p["Gloobies"] for p in g.read_players(self.path("GORBLYS.DAT"))}
        shown = listed_handles(out.stdout)
        self.assertEqual(sorted(shown), sorted(fixed + list(results)))
        self.assertEqual([players[h] for h in shown], sorted(players.values(), reverse=True))


class DeleteWhileSaving(ToolTest):
    def test_removing_players_while_others_save_loses_nobody_else(self):
        # Large enough that each removal takes a while.
        records = fillers(20000)
        self.write_files(records)
        deleted = []

        def delete_one():
            handle = "Filler %04d" % len(deleted)
            out = tool(self.data, "/DELETE=" + handle)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertIn(handle, out.stdout.decode())
            deleted.append(handle)

        results, runs = self.play_while(8, delete_one)
        print("\nplayers removed while the nodes played: %d" % runs, file=sys.stderr)
        self.assertGreater(runs, 3)

        data = self.read("GORBLYS.DAT")
        players = g.read_players(self.path("GORBLYS.DAT"))
        names = [p["Handle"] for p in players]
        self.assertEqual(len(names), len(set(names)), "a player is in the file twice")
        self.assertEqual(len(players), 20000 - len(deleted) + len(results))
        # The others keep their order and, untouched, every byte.
        kept = [r for r in records if g.decode_player(r)["Handle"] not in deleted]
        self.assertEqual(data[:len(kept) * g.PLAYER_SIZE], b"".join(kept))
        by_handle = {p["Handle"]: p for p in players}
        for user, (_, saved, _) in results.items():
            self.assertEqual(by_handle[user]["Gloobies"], saved, user)
        self.assert_no_leftovers()

    def test_only_the_exact_handle_is_removed(self):
        self.write_files([g.encode_player("Big Bob", "Bob Smith", gloobies=5),
                          g.encode_player("big bob", "Other Bob", gloobies=6),
                          g.encode_player("Zoë", "Zoe", gloobies=7)])
        cases = [
            # (arguments, environment, exit code, Handles left)
            (["/DELETE=BIG BOB"], None, 1, ["Big Bob", "big bob", "Zoë"]),
            (["/DELETE=Big Bob "], None, 1, ["Big Bob", "big bob", "Zoë"]),
            (["/DELETE=Nobody"], None, 1, ["Big Bob", "big bob", "Zoë"]),
            # A Handle with a blank, typed without quotes, is gathered as /U= is.
            (["-delete=Big", "Bob"], None, 0, ["big bob", "Zoë"]),
            # On a UTF-8 terminal the sysop types what /LIST shows there.
            (["/DELETE=Zoë"], {"LANG": "C.UTF-8"}, 0, ["big bob"]),
        ]
        for args, env, code, left in cases:
            with self.subTest(args=args):
                out = tool(self.data, *args, env=env)
                self.assertEqual(out.returncode, code, out.stderr)
                if code:
                    self.assertIn(b"no player has the Handle", out.stderr)
                self.assertEqual([p["Handle"] for p in g.read_players(self.path("GORBLYS.DAT"))], left)
        os.remove(self.path("GORBLYS.DAT"))
        out = tool(self.data, "/DELETE=big bob")
        self.assertEqual(out.returncode, 1)
        self.assertFalse(os.path.exists(self.path("GORBLYS.DAT")))


class NewSeason(ToolTest):
    def test_reset_while_a_node_waits_at_the_menu(self):
        records = fillers(50) + [g.encode_player("Old Timer", "Old Timer", last_played=MORNING, gloobies=1234)]
        self.write_files(records)
        caller = self.node("Old Timer")
        caller.to_main_menu()
        old_players = self.read("GORBLYS.DAT")
        old_game = g.decode_game(self.read("GORBLY.DAT"))

        out = tool(self.data, "/RESET")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"/YES", out.stdout)
        self.assertEqual(self.read("GORBLYS.DAT"), old_players)
        self.assertFalse(os.path.exists(self.path("GORBLYS.BAK")))

        before = int(time.time())
        out = tool(self.data, "/RESET", "/YES")
        after = int(time.time())
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(self.read("GORBLYS.DAT"), b"")
        self.assertEqual(self.read("GORBLYS.BAK"), old_players)
        game = g.decode_game(self.read("GORBLY.DAT"))
        self.assertEqual(game["Signature"], b"GORBLY\x1a\x00\x00")
        self.assertEqual(game["Created"], old_game["Created"])
        self.assertTrue(before <= game["LastStart"] <= after, game)
        self.assertFalse(os.path.exists(self.path("MAINT.$$$")))
        # A second new season on an empty file keeps the last season's copy.
        self.assertEqual(tool(self.data, "-reset", "-yes").returncode, 0)
        self.assertEqual(self.read("GORBLYS.BAK"), old_players)

        # The waiting node's next save goes into the new season's file, whole.
        caller.command("3")
        holding = caller.status_gloobies()
        self.assertEqual(caller.quit(), (0, holding))
        players = g.read_players(self.path("GORBLYS.DAT"))
        self.assertEqual([(p["Handle"], p["Gloobies"]) for p in players], [("Old Timer", holding)])
        self.assertEqual(self.read("GORBLYS.BAK"), old_players)
        self.assert_no_leftovers()

    def test_a_running_maintenance_is_waited_for(self):
        records = fillers(3)
        self.write_files(records, last_start=MORNING - 86400)
        # A node held in the middle of its daily maintenance by a record lock on the player file.
        held = open(self.path("GORBLYS.DAT"), "r+b")
        self.addCleanup(held.close)
        fcntl.lockf(held, fcntl.LOCK_EX)
        caller = self.node("Early Bird")
        caller.wait(lambda: os.path.exists(self.path("MAINT.$$$")), "the node's maintenance")
        reset = self.start_tool("/RESET", "/YES")
        # The tool has found the node's lock file taken and sleeps until its next look, while
        # the node still holds it; the file is as it was.
        caller.wait(lambda: "nanosleep" in wchan(reset.pid) and holds_lock(caller.term.pid, self.path("MAINT.$$$")),
                    "the new season waiting for the node's maintenance")
        self.assertIsNone(reset.poll())
        self.assertEqual(self.read("GORBLYS.DAT"), b"".join(records))
        fcntl.lockf(held, fcntl.LOCK_UN)
        _, err = reset.communicate(timeout=60)
        self.assertEqual(reset.returncode, 0, err)
        caller.to_main_menu()
        self.assertEqual(self.read("GORBLYS.BAK"), b"".join(records))
        self.assertEqual(caller.quit()[0], 0)
        self.assertEqual([p["Handle"] for p in g.read_players(self.path("GORBLYS.DAT"))], ["Early Bird"])


    def test_a_lock_file_left_by_a_dead_node_is_cleared(self):
        records = fillers(3)
        self.write_files(records)
        self.write("MAINT.$$$", b"".join(records[:1]))
        out = tool(self.data, "/RESET", "/YES")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"Removed MAINT.$$$", out.stderr)
        self.assertEqual(self.read("GORBLYS.DAT"), b"")
        self.assertEqual(self.read("GORBLYS.BAK"), b"".join(records))
        self.assertFalse(os.path.exists(self.path("MAINT.$$$")))


def bulletin_players():
    """Twenty-five players: a 40-character Handle, code page 437 letters, negative Gloobies,
    and a Handle holding escape and door-text codes."""
    records = [g.encode_player("Player %02d" % i, "User %02d" % i, last_played=MORNING, gloobies=(i * 37) % 500 - 60,
                               counters=(1, 0, 1, 2, 1, 0)) for i in range(21)]
    records.append(g.encode_player("L" * 40, "Long Name", last_played=MORNING, gloobies=700))
    records.append(g.encode_player("Ünïcödé Dude", "Dude", last_played=MORNING, gloobies=650))
    records.append(g.encode_player("Evil\x1b[2J\x16\x01\x0cX", "Mallory", last_played=MORNING, gloobies=900))
    records.append(g.encode_player("Tied", "Tie User", last_played=MORNING, gloobies=650))
    return records


def render(data, before=b""):
    """The screen of an 80x24 terminal after the bytes (code page 437), after some text first."""
    screen = pyte.Screen(80, 24)
    stream = pyte.Stream(screen)
    stream.feed(before.decode("cp437"))
    stream.feed(data.decode("cp437"))
    return screen


class Bulletins(ToolTest):
    def ranked(self):
        players = [g.decode_player(r) for r in bulletin_players()]
        return sorted(players, key=lambda p: -p["Gloobies"])

    def test_ans_bulletin_shows_the_top_players_in_order_within_80x24(self):
        self.write_files(bulletin_players())
        elsewhere = temp_dir()
        self.addCleanup(lambda: __import__("shutil").rmtree(elsewhere, ignore_errors=True))
        # A relative path counts from the data folder, as GORBLY_SCORES does, wherever the
        # command was started.
        out = tool(self.data, "/SCORES=TOP.Ans", cwd=elsewhere)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertFalse(os.path.exists(os.path.join(elsewhere, "TOP.Ans")))
        with open(os.path.join(self.data, "TOP.Ans"), "rb") as f:
            data = f.read()

        # Nothing but our own sequences, CR and LF: the Handle's codes are text.
        bare = OWN_SEQUENCE.sub(b"", data)
        self.assertEqual([b for b in set(bare) if b < 0x20 and b not in (0x0d, 0x0a)], [])
        self.assertTrue(all(len(line) <= 79 for line in bare.split(b"\r\n")))
        self.assertTrue(data.startswith(b"\x1b[0m\x1b[2J\x1b[1;1H"))

        screen = render(data)
        # The same screen whatever the terminal showed before and wherever its cursor was.
        self.assertEqual(render(data, b"junk\r\n" * 30 + b"   x").display, screen.display)
        rows = [line.rstrip() for line in screen.display]
        self.assertIn("GOrBlY BoY", rows[0])
        self.assertIn("Handle", rows[1])
        ranked = self.ranked()
        for k in range(20):
            p = ranked[k]
            handle = "".join(c if c >= " " else "?" for c in p["Handle"])
            with self.subTest(rank=k + 1):
                self.assertIn(handle, rows[2 + k])
                self.assertIn(" %d " % p["Gloobies"], rows[2 + k] + " ")
        self.assertIn("Evil?[2J???X", rows[2])
        self.assertTrue(rows[3].lstrip().startswith("2 "), rows[3])
        # Equal Gloobies share a rank; the next rank counts them both.
        self.assertEqual([r.split()[0] for r in rows[2:7]], ["1", "2", "3", "3", "5"])
        self.assertIn("25 players - updated", rows[22])
        self.assertEqual((screen.cursor.y, screen.cursor.x), (23, 0))
        self.assertEqual(rows[23], "")
        # The best three stand out in yellow.
        col = rows[2].index("Evil")
        self.assertEqual((screen.buffer[2][col].fg, screen.buffer[2][col].bold), ("brown", True))

    def test_text_bulletin_is_the_first_rows_of_the_list(self):
        self.write_files(bulletin_players())
        out = tool(self.data, "/SCORES=top.txt", "/LIST")
        self.assertEqual(out.returncode, 0, out.stderr)
        listed = out.stdout.split(b"\n")
        bulletin = self.read("top.txt")
        self.assertTrue(bulletin.endswith(b"\r\n"))
        lines = bulletin[:-2].split(b"\r\n")
        self.assertIn(b"Gorbly Boy", lines[0])
        self.assertEqual(lines[1], b"")
        self.assertEqual(lines[2:], listed[:21])
        self.assertEqual(len(listed_handles(out.stdout)), 25)
        self.assertNotIn(b"\x1b", bulletin + out.stdout)
        # On a UTF-8 terminal the same table, with the glyphs of the Handle's control bytes.
        utf8 = tool(self.data, "/LIST", env={"LANG": "C.UTF-8"})
        shown = utf8.stdout.decode("utf-8").split("\n")
        plain = out.stdout.split(b"\n")[:len(shown)]
        self.assertIn("Evil\u2190[2J\u25ac\u263a\u2640X", shown[1])
        for u, c in zip(shown[2:], plain[2:]):
            self.assertEqual(u, c.decode("cp437"))

    def test_the_daily_maintenance_writes_both_bulletins_whole(self):
        # Yesterday's bulletins, made from other players.
        self.write_files(fillers(10, gloobies=lambda i: 5000 + i))
        ans, txt = self.path("scores.ans"), self.path("scores.txt")
        self.assertEqual(tool(self.data, "/SCORES=" + ans, "/SCORES=" + txt).returncode, 0)
        old = {ans: self.read("scores.ans"), txt: self.read("scores.txt")}
        self.write_files(fillers(20000), last_start=MORNING - 86400)

        seen = {ans: set(), txt: set()}
        stop = threading.Event()

        def reader():
            while not stop.is_set():
                for path in (ans, txt):
                    with open(path, "rb") as f:
                        seen[path].add(f.read())

        polling = threading.Thread(target=reader)
        polling.start()
        try:
            # The text bulletin by a path relative to the data directory.
            caller = self.node("Morning Caller", env={"GORBLY_SCORES": ans + "::scores.txt"})
            caller.to_main_menu()
        finally:
            stop.set()
            polling.join()
        self.assertIn("maintenance", caller.seen)
        self.assertEqual(caller.quit()[0], 0)

        expected = {}
        for path in (ans, txt):
            with open(path, "rb") as f:
                new = f.read()
            self.assertNotEqual(new, old[path])
            self.assertEqual(seen[path] - {old[path], new}, set(), "a reader saw part of " + path)
            expected[path] = new
        print("\nbulletin contents the reader saw: %d and %d" % (len(seen[ans]), len(seen[txt])), file=sys.stderr)
        # What the maintenance wrote is what the tool writes for the same players.
        again = tool(self.data, "/SCORES=again.ans", "/SCORES=again.txt", when=NOON)
        self.assertEqual(again.returncode, 0, again.stderr)
        strip = lambda b: re.sub(rb"\d+ players - updated [0-9-]+ [0-9:]+", b"", b)
        self.assertEqual(strip(self.read("again.ans")), strip(expected[ans]))
        # The player who came in after the maintenance is not on the morning's bulletin.
        self.assertIn(b"20000 players", expected[txt])
        self.assertIn(b"Filler 19999", expected[ans])
        self.assert_no_leftovers()


    def test_a_bulletin_the_maintenance_cannot_write_is_told_on_stderr(self):
        self.write_files(fillers(5), last_start=MORNING - 86400)
        err = self.path("stderr.txt")
        args = ["/L", "/V=10", "/U=Early Bird", "/A=Early Bird", "/DATA=" + self.data]
        env = g.clock_env(NOON)
        env["GORBLY_SCORES"] = "/nonexistent-dir/top.ans:top.txt"
        term = Terminal(["-c", 'exec "$@" 2>"$0"', err, GORBLY] + args, env=env, program="/bin/sh")
        self.terms.append(term)
        caller = g.Player(term)
        caller.to_main_menu()
        self.assertEqual(caller.quit()[0], 0)
        with open(err) as f:
            self.assertIn("Score bulletin /nonexistent-dir/top.ans not written: no such directory", f.read())
        self.assertIn(b"Filler 0004", self.read("top.txt"))


class LockedPlayerFile(ToolTest):
    def test_a_lock_that_never_comes_changes_nothing_and_a_signal_ends_the_wait(self):
        records = fillers(4)
        self.write_files(records)
        held = open(self.path("GORBLYS.DAT"), "r+b")
        self.addCleanup(held.close)
        fcntl.lockf(held, fcntl.LOCK_EX)

        started = time.time()
        # The give-up itself is the same at any length; a short one keeps the suite quick.
        out = tool(self.data, "/DELETE=Filler 0001", env={"GORBLY_LOCK_TIMEOUT_MS": "2000"})
        self.assertEqual(out.returncode, 1)
        self.assertIn(b"stayed locked by another process; nothing was removed", out.stderr)
        print("\n/DELETE gave up on the lock after %.1f s" % (time.time() - started), file=sys.stderr)

        for args, sig, held_maint in ((["/RESET", "/YES"], signal.SIGTERM, True), (["/LIST"], signal.SIGINT, False)):
            with self.subTest(args=args):
                run = self.start_tool(*args)
                wait_until(lambda: waits_for_lock(run.pid), "the tool waiting for the lock")
                self.assertIsNone(run.poll())
                self.assertEqual(os.path.exists(self.path("MAINT.$$$")), held_maint)
                sent = time.time()
                run.send_signal(sig)
                _, err = run.communicate(timeout=5)
                self.assertLess(time.time() - sent, 1.0)
                self.assertEqual(run.returncode, 1)
                self.assertIn(b"stopped by " + sig.name.encode(), err)
                self.assertFalse(os.path.exists(self.path("MAINT.$$$")))
        self.assertEqual(self.read("GORBLYS.DAT"), b"".join(records))
        self.assertFalse(os.path.exists(self.path("GORBLYS.BAK")))
        self.assert_no_leftovers()


class Switches(ToolTest):
    def test_unknown_parameters_stay_unknown(self):
        for param in ("/LISTX", "/RESETS", "/SCORES", "/DELETEME"):
            with self.subTest(param=param):
                term = Terminal([param], env={"TZ": "UTC"})
                self.terms.append(term)
                term.wait_for("Unknown parameter #1 (%s)!" % param)
                self.assertEqual(term.wait_exit(), 0)

    def test_list_on_the_sysops_terminal_leaves_it_as_it_was(self):
        self.write_files(fillers(3))
        for fossil in (None, "none"):
            with self.subTest(GORBLY_FOSSIL=fossil):
                env = {"TZ": "UTC"}
                if fossil:
                    env["GORBLY_FOSSIL"] = fossil
                script = 'stty -g; "$0" /LIST /DATA="$1"; echo "exit $?"; stty -g'
                term = Terminal(["-c", script, os.path.abspath(GORBLY), self.data], env=env, program="/bin/sh",
                                cols=200)
                self.terms.append(term)
                self.assertEqual(term.wait_exit(), 0)
                lines = [l.rstrip() for l in term.lines() if l.strip()]
                self.assertTrue(lines[1].startswith("Rank  Handle"), lines)
                self.assertIn("exit 0", lines)
                self.assertTrue(all(len(l) < 80 for l in lines[1:lines.index("exit 0")]))
                modes = [l for l in lines if re.fullmatch(r"[0-9a-f:]+", l)]
                self.assertEqual(len(modes), 2, lines)
                self.assertEqual(modes[0], modes[1])

    def test_list_on_a_terminal_that_is_not_utf8_gets_no_c1_control_codes(self):
        # A caller's Handle with bytes that such a terminal takes as CSI and OSC: piped, the
        # code page 437 bytes stay; on the terminal they are shown as '?'.
        handle = b"Csi\x9b2J Osc\x9d0;x\x9c \x82t\xe9"
        self.write_files([g.encode_player(handle.decode("cp437"), "Mallory", gloobies=5)])
        piped = tool(self.data, "/LIST")
        self.assertIn(handle, piped.stdout)
        term = Terminal(["/LIST", "/DATA=" + self.data], env={"TZ": "UTC", "LANG": "C", "LC_ALL": "C"}, cols=200)
        self.terms.append(term)
        self.assertEqual(term.wait_exit(), 0)
        raw = bytes(term.raw)
        self.assertIn(b"Csi?2J Osc?0;x? ?t\xe9", raw)
        self.assertEqual([b for b in raw if 0x80 <= b <= 0x9f or (b < 0x20 and b not in (0x0a, 0x0d))], [])

    def test_list_of_a_directory_without_players(self):
        out = tool(self.data, "/LIST")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"No players", out.stdout)
        self.assertFalse(os.path.exists(self.path("GORBLYS.DAT")))

    def test_a_bulletin_that_cannot_be_written_says_why(self):
        self.write_files(fillers(2))
        out = tool(self.data, "/SCORES=/nonexistent-dir/x.ans")
        self.assertEqual(out.returncode, 1)
        self.assertIn(b"not written: no such directory", out.stderr)


if __name__ == "__main__":
    unittest.main()
