"""The game file, the player file and the lock file through the real binary: the first run
in an empty data directory, the daily maintenance across day changes on a controlled clock,
the login of returning and new callers, and the lock wait."""
import fcntl
import os
import re
import shutil
import time
import unittest

from harness import game as g

DAY1, DAY2, DAY3 = "2026-12-23", "2026-12-24", "2026-12-25"
# A run takes a few seconds at most; stamps must fall between its start and this much later.
SLACK = 120


class DataDirTest(g.DataDirTest):
    def caller(self, user, alias=None, when=None):
        term = g.start(self.data, user, alias=alias, when=when)
        self.terms.append(term)
        return g.Player(term)

    def assert_between(self, value, low, high):
        self.assertGreaterEqual(value, low)
        self.assertLessEqual(value, high)


class FirstRun(DataDirTest):
    def test_empty_directory_gets_both_files_and_the_player_only_once_confirmed(self):
        when = DAY1 + " 10:00:00"
        t0 = g.seconds(when)
        c = self.caller("Ann Bee", alias="Annie", when=when)
        c.wait_cursor_line(lambda l: l.endswith(g.ADULTS_QUESTION), "the adults-only question")
        # The game file is created and stamped before the login.
        game = g.decode_game(self.read("GORBLY.DAT"))
        self.assertEqual(game["Signature"], b"GORBLY\x1a\x00\x00")
        self.assertEqual(game["Word9"], 80)
        self.assertEqual(game["Word11"], 1)
        self.assertEqual(game["Unused13"], bytes(4))
        self.assert_between(game["Created"], t0, t0 + SLACK)
        self.assert_between(game["LastStart"], game["Created"], t0 + SLACK)
        self.assertEqual(game["Word25"], 60)
        self.assertEqual(game["Unused27"], bytes(84))
        # Its last start was 0, so the maintenance ran at once on the empty player file.
        self.assertIn(g.MAINTENANCE_NOTICE, c.text())
        self.assertFalse(os.path.exists(self.path("MAINT.$$$")))
        self.assertEqual(self.read("GORBLYS.DAT"), b"")

        c.send("y")
        c.wait_cursor_line(lambda l: l.startswith("Name: Annie"), "the name field offering the alias")
        self.assertEqual(self.read("GORBLYS.DAT"), b"")
        c.send("\r")
        c.wait_cursor_line(lambda l: l.endswith("Annie, are you sure (y/n)?"), "the confirmation")
        self.assertEqual(self.read("GORBLYS.DAT"), b"")
        c.term.send("y")
        c.wait_text(g.TITLE_PROMPT)

        data = self.read("GORBLYS.DAT")
        self.assertEqual(len(data), 268)
        player = g.decode_player(data)
        self.assert_between(player["LastPlayed"], game["LastStart"], t0 + SLACK)
        # Byte for byte: the three texts, the save time and zero everywhere else.
        self.assertEqual(data, g.encode_player("Annie", "Ann Bee", "Annie", last_played=player["LastPlayed"]))
        self.assertEqual(data[41:49], b"\x07Ann Bee")
        self.assertEqual(data[82:88], b"\x05Annie")

        c.send("\r")
        c.wait(c.at_main_menu, "the main menu")
        fine = g.menu_fine(c.text())
        code, saved = c.quit()
        self.assertEqual((code, saved), (0, -fine))
        self.assertEqual(len(self.read("GORBLYS.DAT")), 268)
        self.assertEqual(g.read_players(self.path("GORBLYS.DAT"))[0]["Handle"], "Annie")
        self.assertEqual(len(self.read("GORBLY.DAT")), 111)


class DailyMaintenance(DataDirTest):
    def play(self, user, when, commands=()):
        """One run to the main menu and out again. Returns what it saw, the player file as it
        was at the main menu, whether the player file was replaced, and the saved Gloobies."""
        before = os.stat(self.path("GORBLYS.DAT")).st_ino if os.path.exists(self.path("GORBLYS.DAT")) else None
        c = self.caller(user, when=when)
        c.to_main_menu()
        at_menu = self.read("GORBLYS.DAT")
        replaced = before is not None and os.stat(self.path("GORBLYS.DAT")).st_ino != before
        for key in commands:
            c.command(key)
        expected = c.status_gloobies()
        code, saved = c.quit()
        self.assertEqual(code, 0)
        self.assertEqual(saved, expected)
        if "adults" not in c.seen:
            self.assertNotIn("Do you still wish", c.term.raw.decode("utf-8", "replace"))
        return c.seen, at_menu, replaced, saved

    def record(self, handle):
        return next(p for p in g.read_players(self.path("GORBLYS.DAT")) if p["Handle"] == handle)

    def handles(self):
        return [p["Handle"] for p in g.read_players(self.path("GORBLYS.DAT"))]

    def last_start(self):
        return g.decode_game(self.read("GORBLY.DAT"))["LastStart"]

    def test_once_on_the_first_start_of_a_day_keeping_every_record_in_order(self):
        seen, _, _, _ = self.play("Ann", DAY1 + " 10:00:00")
        self.assertIn("adults", seen)
        # The same day: no maintenance, however many starts.
        for user, hour in (("Bob", "11"), ("Cid", "23")):
            with self.subTest(user=user):
                seen, _, replaced, _ = self.play(user, "%s %s:00:00" % (DAY1, hour))
                self.assertFalse(replaced)
                self.assertIn("adults", seen)
                self.assert_between(self.last_start(), g.seconds("%s %s:00:00" % (DAY1, hour)),
                                    g.seconds("%s %s:00:00" % (DAY1, hour)) + SLACK)
        self.assertEqual(self.handles(), ["Ann", "Bob", "Cid"])

        # Ann and Bob played on day 1; their counters and Ann's Gloobies as such a day leaves them.
        data = bytearray(self.read("GORBLYS.DAT"))
        data[129:133] = (777).to_bytes(4, "little")
        data[133:139] = bytes([5, 2, 1, 7, 3, 1])
        data[268 + 133:268 + 139] = bytes([9, 2, 1, 3, 6, 1])
        self.write("GORBLYS.DAT", bytes(data))
        day1_file = bytes(data)

        # Day 2, first start: the maintenance rebuilds the file once, same bytes, same order.
        seen, at_menu, replaced, saved = self.play("Ann", DAY2 + " 08:00:00", commands=["3"])
        self.assertTrue(replaced)
        self.assertEqual(at_menu, day1_file)
        self.assertNotIn("adults", seen)
        self.assertIn("debug", seen)
        ann = self.record("Ann")
        # The day counters were cleared at the login; the odd job then counted once.
        self.assertEqual(ann["Counters"], [0, 0, 1, 0, 0, 0])
        self.assertEqual(ann["Gloobies"], saved)
        self.assert_between(ann["LastPlayed"], g.seconds(DAY2 + " 08:00:00"), g.seconds(DAY2 + " 08:00:00") + SLACK)
        self.assertEqual(self.handles(), ["Ann", "Bob", "Cid"])
        self.assertEqual(self.read("GORBLYS.DAT")[268:], day1_file[268:])

        # Later on day 2: no maintenance; Bob's first login of the day is greeted, Ann's
        # second is not and keeps today's counters.
        seen, _, replaced, _ = self.play("Bob", DAY2 + " 09:00:00")
        self.assertFalse(replaced)
        self.assertIn("debug", seen)
        self.assertEqual(self.record("Bob")["Counters"], [0] * 6)
        seen, _, replaced, _ = self.play("Ann", DAY2 + " 10:00:00")
        self.assertFalse(replaced)
        self.assertNotIn("debug", seen)
        self.assertEqual(self.record("Ann")["Counters"], [0, 0, 1, 0, 0, 0])

        # Day 3: a new player in the run that makes the maintenance starts from zero.
        day2_file = self.read("GORBLYS.DAT")
        seen, at_menu, replaced, saved = self.play("Dan", DAY3 + " 07:00:00")
        self.assertTrue(replaced)
        self.assertIn("adults", seen)
        self.assertEqual(at_menu[:len(day2_file)], day2_file)
        self.assertEqual(self.handles(), ["Ann", "Bob", "Cid", "Dan"])
        self.assertEqual(self.read("GORBLYS.DAT")[:len(day2_file)], day2_file)
        dan = self.record("Dan")
        self.assertEqual(dan["Counters"], [0] * 6)
        self.assertEqual(dan["Gloobies"], saved)
        self.assertLessEqual(saved, 0)  # only the menu's fines can have changed it


STRACE = shutil.which("strace")
# What a system call on a descriptor may do to the descriptor that made a file before it is
# closed: look at it and set its mode, never read, write or lock through it.
METADATA_CALLS = {"fstat", "newfstatat", "statx", "fchmod", "fchown"}


def made_and_used(log, folder):
    """From an strace log (-f, file and descriptor calls): every file made new in the folder
    (an O_EXCL create; a relative name is in the folder, the door's current one), with what the process did with the making descriptor before closing it, and
    the opens of the same name in that time: [(name, [calls on it], [other opens])]."""
    open_call = re.compile(r'^(\d+) +openat\(AT_FDCWD, "([^"]+)", ([A-Z_|]+)[^)]*\) = (\d+)')
    fd_call = re.compile(r"^(\d+) +(\w+)\((\d+)[,)]")
    made, live = [], {}
    with open(log) as f:
        for line in f:
            m = open_call.match(line)
            if m:
                pid, path, flags, fd = m.group(1), m.group(2), m.group(3), m.group(4)
                if path.startswith("/") and os.path.dirname(path) != folder:
                    continue
                name = os.path.basename(path)
                for (p, _), entry in live.items():
                    if entry[0] == name:
                        entry[2].append(flags)
                if "O_EXCL" in flags:
                    live[(pid, fd)] = (name, [], [])
                    made.append(live[(pid, fd)])
                continue
            m = fd_call.match(line)
            if m and (m.group(1), m.group(3)) in live:
                if m.group(2) == "close":
                    del live[(m.group(1), m.group(3))]
                else:
                    live[(m.group(1), m.group(3))][1].append(m.group(2))
    return made


@unittest.skipUnless(STRACE, "strace is missing; tools/setup.sh installs it")
class NewFiles(DataDirTest):
    """A network file system's client may serve a file from its page cache for as long as the
    descriptor that made it stays open, so other machines' writes are never seen on this one:
    every file the door makes new is closed at once and used through a descriptor opened again."""

    def traced_caller(self, user, when, log):
        wrapper = os.path.join(self.data, "traced-gorbly")
        with open(wrapper, "w") as f:
            # A sanitizer build's leak check cannot work under a tracer.
            f.write('#!/bin/sh\nASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "%s" -f -qq '
                    '-e trace=desc,file -o "%s" "%s" "$@"\n' % (STRACE, log, g.GORBLY))
        os.chmod(wrapper, 0o755)
        term = g.start(self.data, user, when=when, program=wrapper)
        self.terms.append(term)
        return g.Player(term)

    def test_made_files_are_closed_before_anything_else_uses_them(self):
        # The first run makes the game file, the player file, the lock file of its
        # maintenance, the node table and the node's message file; the next day's first run
        # makes the lock file again and puts it in place.
        first_day = {"GORBLY.DAT", "GORBLYS.DAT", "MAINT.$$$", "NODES.DAT", "NODE0000.MSG"}
        for when, made_names in ((DAY1 + " 10:00:00", first_day), (DAY2 + " 10:00:00", {"MAINT.$$$"})):
            with self.subTest(when=when):
                log = os.path.join(self.data, "strace.log")
                c = self.traced_caller("Ann Bee", when, log)
                c.to_main_menu()
                code, _ = c.quit()
                self.assertEqual(code, 0)
                made = made_and_used(log, self.data)
                self.assertLessEqual(made_names, {name.upper() for name, _, _ in made})
                for name, calls, opens in made:
                    self.assertLessEqual(set(calls), METADATA_CALLS, name)
                    self.assertEqual(opens, [], name)
                self.assertEqual(g.read_players(self.path("GORBLYS.DAT"))[0]["BbsUserName"], "Ann Bee")


class Login(DataDirTest):
    def setUp(self):
        super().setUp()
        now = int(time.time())
        self.write("GORBLY.DAT", g.encode_game(now))
        self.players = g.encode_player("Gorbo", "Old Timer", last_played=now, gloobies=4321)
        self.write("GORBLYS.DAT", self.players)

    def test_returning_caller_goes_straight_to_the_title(self):
        c = self.caller("Old Timer")
        c.wait_text(g.TITLE_PROMPT)
        shown = c.term.raw.decode("utf-8", "replace")
        self.assertNotIn("Do you still wish", shown)
        self.assertNotIn("Name:", shown)
        self.assertNotIn(g.DEBUG_THINGY, shown)
        c.send("\r")
        c.wait(c.at_main_menu, "the main menu")
        fine = g.menu_fine(c.text())
        c.send("Y")
        c.wait(c.at_pause, "the status screen")
        self.assertIn("Handle: Gorbo", c.text())
        self.assertIn("Gloobies: %d" % (4321 - fine), c.text())

    def test_enter_at_the_adults_only_question_ends_with_0_and_writes_nothing(self):
        for existing in (b"", self.players):
            with self.subTest(players=len(existing) // 268):
                self.write("GORBLYS.DAT", existing)
                before = self.read("GORBLYS.DAT")
                c = self.caller("New Comer")
                c.wait_cursor_line(lambda l: l.endswith(g.ADULTS_QUESTION), "the adults-only question")
                c.term.send("\r")
                self.assertEqual(c.term.wait_exit(), 0)
                self.assertIn(g.ADULTS_QUESTION + " No", c.text())
                self.assertNotIn("IoSave=", c.text())
                self.assertEqual(self.read("GORBLYS.DAT"), before)

    def test_a_taken_name_is_refused_in_the_same_case_only(self):
        c = self.caller("Zed Zee", alias="Gorbo")
        c.wait_cursor_line(lambda l: l.endswith(g.ADULTS_QUESTION), "the adults-only question")
        c.send("y")
        c.wait_cursor_line(lambda l: l.startswith("Name: Gorbo"), "the alias offered")
        c.send("\r")
        c.wait_text("Sorry, that name is taken.")
        c.wait_cursor_line(lambda l: l.startswith("Name: Gorbo"), "the name asked again")
        self.assertEqual(self.read("GORBLYS.DAT"), self.players)
        c.send("\x19gorbo\r")
        c.wait_cursor_line(lambda l: l.endswith("gorbo, are you sure (y/n)?"), "the confirmation")
        c.term.send("y")
        c.wait_text(g.TITLE_PROMPT)
        data = self.read("GORBLYS.DAT")
        self.assertEqual(data[:268], self.players)
        self.assertEqual(g.decode_player(data[268:])["Handle"], "gorbo")
        self.assertEqual(g.decode_player(data[268:])["BbsUserName"], "Zed Zee")


class LockWait(DataDirTest):
    NOTICE = ["Another player is doing the daily maintenance right now.",
              "Wait here until it is done, quit, or face the consequences!"]
    NOTE = ["Local Note: This means maintenace is running on another node! If you",
            "are sure this is not the case, delete MAINT.$$$."]

    def setUp(self):
        super().setUp()
        now = int(time.time())
        self.write("GORBLY.DAT", g.encode_game(now))
        self.players = g.encode_player("Lurker", "Lock Waiter", last_played=now, gloobies=99)
        self.write("GORBLYS.DAT", self.players)
        # A maintenance running on another node: this test process holds the lock file's lock.
        self.maintainer = open(self.path("MAINT.$$$"), "w+b")
        fcntl.lockf(self.maintainer, fcntl.LOCK_EX)
        self.addCleanup(self.maintainer.close)

    def wait_at_lock(self):
        c = self.caller("Lock Waiter")
        c.wait(lambda: c.cursor_line().startswith("Command>") and g.LOCK_OPTION_2 in c.text(), "the lock wait")
        lines = [line.rstrip() for line in c.term.lines()]
        start = lines.index(self.NOTICE[0])
        self.assertEqual(lines[start:start + 8], self.NOTICE + [""] + self.NOTE + [""] +
                         ["1) Play anyway, it can't be that bad", g.LOCK_OPTION_2])
        return c

    def test_deleting_the_lock_file_goes_on_safely(self):
        c = self.wait_at_lock()
        # Still waiting a moment later.
        end = time.time() + 1
        while time.time() < end:
            c.term.pump(0.05)
        self.assertIsNone(c.term.status)
        self.assertNotIn(g.TITLE_PROMPT, c.text())
        os.unlink(self.path("MAINT.$$$"))
        c.wait_text("Command>  -Go on, safely!")
        c.wait(c.at_pause, "the pause")
        c.send(" ")
        c.wait_text(g.TITLE_PROMPT)
        c.send("\r")
        code, _ = c.quit()
        self.assertEqual(code, 0)
        self.assertEqual(len(self.read("GORBLYS.DAT")), 268)

    def test_1_or_2_ends_with_0(self):
        for key, echo in (("1", "1-Play anyway"), ("2", "2-Exit")):
            with self.subTest(key=key):
                c = self.wait_at_lock()
                c.send(key)
                c.wait_text(echo)
                c.wait(c.at_pause, "the pause")
                c.term.send(" ")
                self.assertEqual(c.term.wait_exit(), 0)
                self.assertNotIn(g.TITLE_PROMPT, c.text())
                self.assertNotIn("IoSave=", c.text())
                self.assertEqual(self.read("GORBLYS.DAT"), self.players)
                self.assertTrue(os.path.exists(self.path("MAINT.$$$")))


if __name__ == "__main__":
    unittest.main()
