"""The communications menu between real nodes: three gorbly processes on one data directory,
each started as a Linux BBS starts a door (its caller on the pseudo-terminal that is its
standard input and output, a DOOR.SYS naming the node and the caller)."""
import fcntl
import os
import re
import signal
import struct
import unittest

import pyte

from harness import game as g
from harness import Terminal, node_door_sys
from harness.sysop import tool

COMMS_MENU = "Communications Menu"
# Every byte of C0 but the line editor's own keys (Backspace, Enter, ^Y), each between letters.
MAIL_SIZE = 1024
DAY1, DAY2 = "2026-12-23 12:00:00", "2026-12-24 12:00:00"


def mail_record(sender, to, subject, lines, sent, state=1):
    """One mail as the door stores it in MAIL.DAT."""
    def text(value, capacity):
        raw = value.encode("cp437")[:capacity]
        return bytes([len(raw)]) + raw + bytes(capacity - len(raw))
    record = bytes([state]) + struct.pack("<I", sent) + text(to, 40) + text(sender, 40) + text(subject, 40) + \
        bytes([len(lines)]) + b"".join(text(l, 72) for l in lines)
    return record + bytes(MAIL_SIZE - len(record))


NASTY = "".join("x" + chr(c) for c in range(1, 32) if c not in (8, 10, 13, 25)) + "x\x1b[2Jx\x1b]0;t\x07END"


def answer(caller, prompt, text):
    """Waits for the question on the cursor's line and types the answer and Enter."""
    caller.wait_cursor_line(lambda l: l.startswith(prompt), repr(prompt))
    caller.term.send(text + "\r")


def back_to_comms_menu(caller):
    """Answers a pause, then waits for the communications menu's prompt."""
    caller.send(" ")
    caller.wait(lambda: caller.cursor_line().startswith("Command>"), "the communications menu again")


class Comms(g.DataDirTest):
    def node(self, node, user, alias, env=None, when=None):
        """A node's door on a pseudo-terminal of its own, played to the main menu."""
        extra = g.clock_env(when)
        extra.update(env or {})
        term = Terminal(["/F=" + node_door_sys(self.data, node, user, alias), "/DATA=" + self.data], env=extra)
        self.terms.append(term)
        caller = g.Player(term, timeout=30)
        caller.to_main_menu()
        return caller

    def open_comms(self, caller):
        caller.wait(caller.at_main_menu, "the main menu")
        caller.send("7")
        caller.wait(lambda: COMMS_MENU in caller.text() and caller.cursor_line().startswith("Command>"),
                    "the communications menu")

    def who(self, caller):
        """The list of who is online, as the caller's screen shows it; back at the menu after."""
        self.open_comms(caller)
        caller.send("1")
        caller.wait(caller.at_pause, "the list's pause")
        shown = caller.text()
        back_to_comms_menu(caller)
        return shown

    def olm(self, caller, to, text):
        self.open_comms(caller)
        caller.send("2")
        answer(caller, "Node number or Handle:", to)
        answer(caller, "Message:", text)
        caller.wait(caller.at_pause, "the answer")
        shown = caller.text()
        back_to_comms_menu(caller)
        caller.send("q")
        caller.wait(caller.at_main_menu, "the main menu")
        return shown

    def test_who_is_online_messages_and_a_killed_node(self):
        one = self.node(1, "Ann One", "Annie")
        two = self.node(2, "Bob Two", "Bobby")
        three = self.node(3, "Cid Three", "Cidney")

        listing = self.who(one)
        rows = {m.group(1): m.group(0) for m in re.finditer(r"^[* ] (\d+)\s+(\S+).*$", listing, re.M)}
        self.assertEqual(sorted(rows), ["1", "2", "3"], listing)
        # The offered name is the caller's user name: their Handle.
        self.assertIn("Bob Two", rows["2"])
        self.assertIn("Cid Three", rows["3"])
        self.assertTrue(rows["1"].startswith("* 1"), listing)
        self.assertIn(os.uname().nodename[:12], rows["3"])
        one.send("q")
        one.wait(one.at_main_menu, "node 1's main menu")

        # Node 1 waits at its main menu, asleep; node 2's message wakes it with no key sent.
        one.wait(lambda: one.idle() and one.input_pending() == 0, "node 1 asleep at its prompt")
        mark = len(one.term.raw)
        answer = self.olm(two, "1", "Hello there " + NASTY)
        self.assertIn("Message sent to Ann One.", answer)
        one.wait_text("OLM from Bob Two (node 2")
        seen = bytes(one.term.raw[mark:])
        # The caller's control bytes never arrive: the message line is text alone.
        line = re.search(rb"\): (.*?)\r\n", seen).group(1)
        self.assertTrue(line.startswith(b"Hello there") and line.endswith(b"END"), line)
        self.assertEqual([b for b in line if b < 0x20 or b == 0x7F], [], line)
        self.assertTrue(one.cursor_line().startswith("Command>"), one.text())

        # It stays for "Check for OLMs".
        self.open_comms(one)
        one.send("c")
        one.wait(one.at_pause, "the list of this call's messages")
        self.assertIn("OLM from Bob Two", one.text())
        back_to_comms_menu(one)
        one.send("q")

        # Five unread from one sender are the most: node 3 stays in a scene's pause, where
        # messages wait for its next prompt.
        three.send("Y")
        three.wait(three.at_pause, "node 3's status screen")
        answers = [self.olm(two, "cid three", "note %d" % i) for i in range(6)]
        self.assertTrue(all("Message sent to Cid Three." in a for a in answers[:5]), answers[4])
        self.assertIn("Cid Three has 5 unread messages from you already.", answers[5])

        self.assertNotIn("OLM from", three.text())
        os.kill(three.term.pid, signal.SIGKILL)
        os.waitpid(three.term.pid, 0)
        three.term.status = -9
        listing = self.who(one)
        self.assertNotIn("Cid Three", listing)
        self.assertIn("Bob Two", listing)

    def quit(self, caller):
        caller.wait(caller.at_main_menu, "the main menu")
        caller.send("Q")
        caller.wait_cursor_line(lambda l: l.endswith("Are you sure you wish to quit [Yes]?"), "the quit question")
        caller.term.send("y")
        self.assertEqual(caller.term.wait_exit(30), 0)

    def test_mail_to_a_player_who_is_offline_read_after_the_maintenance(self):
        self.quit(self.node(4, "Dee Four", "Dee", when=DAY1))
        two = self.node(2, "Bob Two", "Bobby", when=DAY1)
        self.open_comms(two)
        two.send("4")
        answer(two, "To (Handle):", "Nobody")
        two.wait(two.at_pause, "the answer for a player who does not exist")
        self.assertIn("No player has the Handle Nobody.", two.text())
        back_to_comms_menu(two)
        two.send("4")
        for prompt, text in (("To (Handle):", "Dee Four"), ("Subject:", "Lunch \x1b[5mtoday\x07?"),
                             (" 1>", "Meet me at the mall."), (" 2>", "Bring \x0c\x1b]0;owned\x07Gloobies."),
                             (" 3>", "")):
            answer(two, prompt, text)
        two.wait(two.at_pause, "the answer")
        self.assertIn("Mail sent to Dee Four.", two.text())
        back_to_comms_menu(two)
        two.send("q")
        self.quit(two)

        # A mail older than GORBLY_MAIL_DAYS goes at the maintenance.
        old = mail_record("Bob Two", "Dee Four", "Ancient", ["dusty"], g.seconds(DAY2) - 8 * 86400)
        with open(self.path("MAIL.DAT"), "ab") as f:
            f.write(old)

        dee = self.node(4, "Dee Four", "Dee", when=DAY2, env={"GORBLY_MAIL_DAYS": "7"})
        self.assertIn("maintenance", dee.seen)
        self.assertIn(b"You have 1 new mail", bytes(dee.term.raw))
        self.open_comms(dee)
        mark = len(dee.term.raw)
        dee.send("5")
        dee.wait_cursor_line(lambda l: l.startswith("Read which (1-1):"), "the list of mail")
        self.assertIn("Bob Two", dee.text())
        self.assertNotIn("Ancient", dee.text())
        dee.term.send("1\r")
        dee.wait_cursor_line(lambda l: l.startswith("R)eply, D)elete"), "the mail")
        screen = dee.text()
        self.assertIn("From: Bob Two", screen)
        self.assertIn("Subject: Lunch", screen)
        self.assertIn("Meet me at the mall.", screen)
        self.assertIn("Gloobies.", screen)
        seen = bytes(dee.term.raw[mark:])
        for raw in (b"\x1b[5m", b"\x07", b"\x0c", b"\x1b]0"):
            self.assertNotIn(raw, seen)
        dee.term.send("d")
        dee.wait(dee.at_pause, "the deletion")
        self.assertIn("Deleted.", dee.text())
        back_to_comms_menu(dee)
        dee.send("5")
        dee.wait(dee.at_pause, "the empty mailbox")
        self.assertIn("You have no mail.", dee.text())

    def test_sysop_tools_take_the_mail_along(self):
        self.write("GORBLYS.DAT", g.encode_player("Dee Four", "Dee Four") + g.encode_player("Eve", "Eve"))
        now = g.seconds(DAY1)
        mail = mail_record("Eve", "Dee Four", "to dee", ["x"], now) + mail_record("Dee Four", "Eve", "to eve", ["y"], now)
        self.write("MAIL.DAT", mail)
        out = tool(self.data, "/DELETE=Dee Four", when=DAY1)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(self.read("MAIL.DAT"), mail[MAIL_SIZE:])
        out = tool(self.data, "/RESET", "/YES", when=DAY1)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(self.read("MAIL.BAK"), mail[MAIL_SIZE:])
        self.assertEqual(self.read("MAIL.DAT"), b"")
        self.assertTrue(os.path.exists(self.path("GORBLYS.BAK")))

    def test_chat_between_two_players(self):
        one = self.node(1, "Ann One", "Annie")
        self.node(2, "Bob Two", "Bobby")
        three = self.node(3, "Cid Three", "Cidney")
        self.open_comms(one)
        one.send("3")
        answer(one, "Node number or Handle:", "3")
        one.wait_text("Waiting for Cid Three to answer")
        three.wait_cursor_line(lambda l: l.endswith("Ann One wants to chat with you: accept (y/n)?"), "the request")
        marks = [len(one.term.raw), len(three.term.raw)]
        three.term.send("y")
        for caller in (one, three):
            caller.wait_text("Press ESC to end the chat.")
            self.assertIn("Split Screen Chat", caller.term.row_text(1))
            self.assertIn("(Ann One)", caller.term.row_text(2))      # the inviter on top
            self.assertIn("(Cid Three)", caller.term.row_text(13))

        one.term.send("hello from one")
        three.term.send("hi \x1b[2J\x0cthree")  # a cursor key's like and a form feed go nowhere
        for caller in (one, three):
            caller.wait(lambda: "hello from one" in caller.term.row_text(3) and "three" in caller.term.row_text(14),
                        "both players' text")
            # Inside the frame (its sides are not UTF-8 on this terminal), nothing but the text.
            self.assertEqual(caller.term.row_text(3).strip(" \ufffd"), "hello from one")
            self.assertEqual(caller.term.row_text(14).strip(" \ufffd"), "hi three")
        # The same bytes on an ANSI-BBS terminal, which homes the cursor on ESC[2J.
        for caller, mark in zip((one, three), marks):
            bbs = pyte.Screen(80, 25)
            pyte.Stream(bbs).feed(bytes(caller.term.raw[mark:]).decode("cp437").replace("\x1b[2J", "\x1b[2J\x1b[H"))
            self.assertIn("hello from one", bbs.display[2])
            self.assertIn("hi three", bbs.display[13])
            self.assertIn("Ann One", bbs.display[1])

        # A lone ESC from one side ends it on both.
        three.term.send("\x1b")
        one.wait_text("Cid Three ended the chat.")
        one.send(" ")
        one.wait(lambda: COMMS_MENU in one.text() and one.cursor_line().startswith("Command>"), "node 1's menu")
        three.wait(three.at_main_menu, "node 3's main menu")

        # A hang-up of one side ends it for the other with a line saying so.
        self.open_comms(three)
        three.send("3")
        answer(three, "Node number or Handle:", "Ann One")
        one.wait_cursor_line(lambda l: l.endswith("Cid Three wants to chat with you: accept (y/n)?"), "the request")
        one.term.send("y")
        three.wait_text("Press ESC to end the chat.")
        self.assertIn("(Cid Three)", three.term.row_text(2))
        one.term.kill_quietly()
        three.wait_text("Ann One has hung up; the chat is over.")

    def test_a_player_on_another_machine_is_listed_and_cannot_be_invited_to_chat(self):
        one = self.node(1, "Ann One", "Annie")
        # A node of another machine sharing the folder: its record, held by a lock of its own.
        record = bytearray(128)
        record[0:4] = b"NODE"
        struct.pack_into("<HIQIB", record, 4, 7, 1, 0x77, g.seconds("2026-12-23 12:00:00"), 1)
        record[23:24 + 9] = b"\x09elsewhere"
        record[87:88 + 8] = b"\x08Far Away"
        slot = 10
        fd = os.open(self.path("NODES.DAT"), os.O_RDWR)
        self.addCleanup(os.close, fd)
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, slot * 128, 128, 0))
        os.pwrite(fd, bytes(record), slot * 128)

        listing = self.who(one)
        self.assertRegex(listing, r"  7\s+Far Away\s+at the main menu\s+\d\d:\d\d  elsewhere")
        one.send("3")
        answer(one, "Node number or Handle:", "far away")
        one.wait(one.at_pause, "the answer")
        self.assertIn("Far Away is on another machine; a chat works between nodes of one machine only.", one.text())
        self.assertFalse(os.path.exists(self.path("CHAT0000.SOCK")))
        self.assertFalse(os.path.exists(self.path("NODE0010.MSG")))

    def test_an_entry_goes_back_from_its_first_prompt(self):
        one = self.node(1, "Ann One", "Annie")
        self.open_comms(one)
        for key, first in (("2", "Node number or Handle:"), ("3", "Node number or Handle:"), ("4", "To (Handle):")):
            for leave in ("\x1b", "\r"):
                one.send(key)
                one.wait_cursor_line(lambda l: l.startswith(first), "the first prompt of " + key)
                one.term.send(leave)
                one.wait(lambda: one.cursor_line().startswith("Command>") and COMMS_MENU in one.text(),
                         "the menu after %r" % leave)

    def test_comms_off_keeps_the_placeholders(self):
        for setting in ("off", "OFF"):
            one = self.node(1, "Ann One", "Annie", env={"GORBLY_COMMS": setting})
            self.open_comms(one)
            for key in "12345cC":
                mark = len(one.term.raw)
                one.send(key)
                one.wait(one.at_pause, "the placeholder of " + key)
                self.assertIn(b"\x1b[35m" + key.encode() + b"\x1b[36m-Not Supported\r\nThis will not work under DOS.",
                              bytes(one.term.raw[mark:]))
                one.send(" ")
                one.wait(lambda: one.cursor_line().startswith("Command>"), "the menu again")
            self.assertFalse(os.path.exists(self.path("NODES.DAT")))
            one.term.kill_quietly()


if __name__ == "__main__":
    unittest.main()
