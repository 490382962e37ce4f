"""Callers on the terminals people call BBSes with today, through the real binary on a plain
inherited socket (GORBLY_FOSSIL=fd:N): what a VT100-style terminal and an ANSI-BBS terminal
show of the same bytes, the editing keys of VT220/xterm terminals in the name field, function
and modified keys that must change nothing, Enter as CR LF, and a caller on a UTF-8 terminal."""
import os
import subprocess
import time
import unittest

from harness import GORBLY, Caller, base_env, door_sys, end_door, screen_text, sysop_lines, tcp_pair, temp_dir
from harness.game import read_players

# The main menu's entries, as they stand on rows 7 to 12 of a clean screen.
MENU_ROWS = {
    7: ("1) Steal Gloobies", "2) Party All Night"),
    8: ("3) Do an Odd Job", "4) Hang Out at the Mall"),
    9: ("5) Dig Through the Couch", "6) Go See the Doctor"),
    10: ("7) BBS Communications", "8) Pass Gorbly Boy"),
    11: ("9) Instructions", "Q) Quit Gorbly Boy"),
    12: ("F) Fight for Gloobies!", "Y) Your status"),
}
PAUSE = "SPaNK aNY KeY"
# The name the name field offers: the caller's alias from DOOR.SYS.
OFFERED = "John Smith"

# F1 to F12 as xterm sends them.
XTERM_FKEYS = [b"\x1bOP", b"\x1bOQ", b"\x1bOR", b"\x1bOS", b"\x1b[15~", b"\x1b[17~", b"\x1b[18~", b"\x1b[19~",
               b"\x1b[20~", b"\x1b[21~", b"\x1b[23~", b"\x1b[24~"]
CTRL_RIGHT = b"\x1b[1;5C"
ARROWS = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D"]


class CallerTerminals(unittest.TestCase):
    def start(self, extra_env=None):
        self.dir = temp_dir()
        door, caller_sock = tcp_pair()
        # The socket keeps its descriptor number in the door, as a BBS hands it over.
        env = base_env(dict({"GORBLY_FOSSIL": "fd:%d" % door.fileno()}, **(extra_env or {})))
        self.proc = subprocess.Popen([GORBLY, "/F=" + door_sys(self.dir), "/DATA=" + self.dir],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     pass_fds=[door.fileno()], env=env)
        door.close()
        self.addCleanup(self.stop)
        charset = (extra_env or {}).get("GORBLY_CHARSET")
        self.caller = Caller.on_socket(caller_sock, encoding="utf-8" if charset == "utf-8" else "cp437")
        return self.caller

    def stop(self):
        end_door(self.proc, self.caller)

    def to_name_field(self):
        c = self.caller
        c.wait_prompt("continue [No]?")
        c.send(b"y")
        c.wait_prompt("Name: " + OFFERED)

    def confirm_and_enter(self, name):
        c = self.caller
        c.wait_prompt(name + ", are you sure (y/n)?")
        c.send(b"y")
        c.wait_on_both("* Press ENTER to continue *")
        c.send(b"\r")
        self.wait_main_menu()

    def wait_main_menu(self):
        c = self.caller
        c.wait(lambda: all(c.cursor_line(s).startswith("Command>") and "Y) Your status" in screen_text(s)
                           for s in (c.vt100, c.bbs)), "the main menu")

    def quit(self):
        c = self.caller
        c.send(b"Q")
        c.wait_prompt("quit [Yes]?")
        c.send(b"y")
        self.assertEqual(self.proc.wait(10), 0)
        c.drain()

    def player(self):
        players = read_players(os.path.join(self.dir, "GORBLYS.DAT"))
        self.assertEqual(len(players), 1)
        return players[0]

    def fines(self):
        """The Gloobies the menu's fines have taken so far, from what the caller was shown."""
        raw = bytes(self.caller.raw)
        return 50 * raw.count(b"Gimme 50 Gloobies") + 200 * raw.count(b"200 Gloobie fine")

    def assert_menu_on_rows_7_to_13(self, why):
        """The menu where a clean screen has it, on both terminals, the same screen on both."""
        c = self.caller
        for screen, name in ((c.vt100, "VT100-style"), (c.bbs, "ANSI-BBS")):
            rows = screen.display
            for row, (left, right) in MENU_ROWS.items():
                self.assertIn(left, rows[row - 1], "%s, %s terminal, row %d" % (why, name, row))
                self.assertIn(right, rows[row - 1], "%s, %s terminal, row %d" % (why, name, row))
            fined = "Gimme 50 Gloobies" in rows[13] or "Officer Doughnut" in rows[13]
            prompt_row = screen.cursor.y + 1
            if not fined:
                self.assertEqual(prompt_row, 13, "%s, %s terminal" % (why, name))
            self.assertTrue(rows[prompt_row - 1].startswith("Command> "), "%s, %s terminal" % (why, name))
            self.assertTrue(rows[0].startswith(" " * 11 + "\u2588" * 4 + "   " + "\u2588" * 3), "%s: logo on row 1" % why)
        self.assertEqual(c.vt100.display, c.bbs.display, why + ": both terminals show the same screen")


class MenuOnAVt100StyleTerminal(CallerTerminals):
    def test_the_menu_stands_at_rows_7_to_13_after_the_title_and_after_any_command(self):
        c = self.start()
        self.to_name_field()
        c.send(b"\r")
        c.wait_prompt("are you sure (y/n)?")
        c.send(b"y")
        c.wait_on_both("* Press ENTER to continue *")
        # The title art: its first block row on row 2 of both terminals.
        for screen in (c.vt100, c.bbs):
            self.assertIn("\u2588" * 8, screen.display[1])
        c.send(b"\r")
        self.wait_main_menu()
        self.assert_menu_on_rows_7_to_13("after the title")
        for key, what in ((b"\r", "Enter"), (b"Y", "the status"), (b"9", "the instructions"), (b"z", "an invalid key"),
                          (b"7", "the communications menu")):
            c.send(key)
            if key == b"z":
                c.wait(lambda: "z-Invalid command" in c.cursor_line(), "the invalid key's echo")
                self.assert_menu_on_rows_7_to_13("after " + what)
                continue
            if key == b"7":
                c.wait_prompt("Command>")
                c.send(b"q")
            # Every pause on the way is answered until the menu is back.
            end = time.time() + 20
            while time.time() < end:
                c.drain(0.2)
                if PAUSE in c.cursor_line() or "SLaP a KeY" in c.cursor_line():
                    c.send(b" ")
                    continue
                if c.cursor_line().startswith("Command>") and "Y) Your status" in c.text():
                    break
            self.wait_main_menu()
            self.assert_menu_on_rows_7_to_13("after " + what)
        self.quit()


class EditingKeysInTheNameField(CallerTerminals):
    def test_backspace_delete_home_and_end_give_the_name_meant(self):
        c = self.start()
        self.to_name_field()
        keys = (b"\x19" + b"ob Roz" + b"\x7f" + b"y"    # erase the offer, a typo mended with Backspace (7Fh)
                + b"\x1b[1~" + b"R"                     # Home (VT220) and the missing first letter
                + b"\x1b[4~" + b"!!" + b"\x7f\x7f"      # End (VT220), two too many, Backspace twice
                + b"\x1bOH" + b"x" + b"\x1b[D" + b"\x1b[3~"  # Home (xterm application mode), a stray x deleted
                + b"\x1bOF" + b" Jr" + b"\x7f" * 3     # End (application mode), a suffix taken back
                + b"\r")
        c.send(keys)
        c.wait_prompt("Rob Roy, are you sure (y/n)?")
        self.assertIn("Name: Rob Roy", c.text())
        self.confirm_and_enter("Rob Roy")
        self.quit()
        self.assertEqual(self.player()["Handle"], "Rob Roy")


class KeysThatMustChangeNothing(CallerTerminals):
    def send_noise(self, arrows=True):
        c = self.caller
        for seq in XTERM_FKEYS + [CTRL_RIGHT] + (ARROWS if arrows else []):
            c.send(seq)
            c.wait_idle(self.proc.pid)  # each key a read of its own

    def test_function_keys_ctrl_right_and_arrows_at_the_menu_the_steal_menu_and_a_pause(self):
        c = self.start()
        self.to_name_field()
        c.send(b"\r")
        self.confirm_and_enter(OFFERED)
        # The main menu: the function keys are dropped, each arrow is one invalid key.
        self.send_noise()
        self.assertEqual(c.cursor_line(), "Command> ^[-Invalid command")
        self.assertEqual(c.vt100.cursor.x, 9, "the cursor back on the echo")
        self.assert_menu_on_rows_7_to_13("after the keys")
        # The steal menu: one attempt counted by "1", the keys choose no target.
        c.send(b"1")
        c.wait_on_both("Who do you wish to steal gloobies from?")
        c.wait_prompt("Command>")
        self.send_noise()
        self.assertNotIn("Steal Gloobies from somebody else", c.text())
        self.assertTrue(c.cursor_line().endswith("^[-Invalid Command"), c.cursor_line())
        c.send(b"Q")
        self.wait_main_menu()
        # A pause: the function keys leave it waiting; an arrow is the key that ends it.
        c.send(b"Y")
        c.wait(lambda: PAUSE in c.cursor_line(), "the status screen's pause")
        self.send_noise(arrows=False)
        self.assertIn(PAUSE, c.cursor_line())
        c.send(ARROWS[0])
        self.wait_main_menu()
        self.quit()
        player = self.player()
        self.assertEqual(player["Counters"], [1, 0, 0, 0, 0, 0], "one steal attempt, nothing else")
        self.assertEqual(player["Gloobies"], -self.fines(), "only the menu's fines")

    def test_a_lone_esc_at_the_menu_arrives_by_itself(self):
        # Nothing follows the ESC: the door must end its wait for the rest of a sequence on its own.
        c = self.start()
        self.to_name_field()
        c.send(b"\r")
        self.confirm_and_enter(OFFERED)
        c.send(b"\x1b")
        c.wait(lambda: c.cursor_line() == "Command> ^[-Invalid command", "the ESC key's echo")
        self.quit()


class EnterAsCrLf(CallerTerminals):
    def test_cr_lf_on_a_plain_socket_answers_one_question(self):
        c = self.start()
        self.to_name_field()
        c.send(b"\r\n")
        c.wait_prompt(OFFERED + ", are you sure (y/n)?")
        c.wait_idle(self.proc.pid)
        self.assertTrue(c.cursor_line().endswith("are you sure (y/n)?"), "the LF answered nothing")
        c.send(b"y")
        c.wait_on_both("* Press ENTER to continue *")
        c.send(b"\r\n")
        self.wait_main_menu()
        c.wait_idle(self.proc.pid)
        self.assertEqual(c.cursor_line(), "Command>", "the LF is no command")
        # A lone LF is Enter too: the menu is drawn again.
        drawn = bytes(c.raw).count(b"Your status")
        c.send(b"\n")
        c.wait(lambda: bytes(c.raw).count(b"Your status") == drawn + 1, "the menu drawn again")
        self.wait_main_menu()
        c.send(b"Q")
        c.wait_prompt("quit [Yes]?")
        c.send(b"\r\n")
        self.assertEqual(self.proc.wait(10), 0)
        self.assertEqual(self.player()["Handle"], OFFERED)


class Utf8Caller(CallerTerminals):
    def test_the_art_arrives_as_utf8_and_a_typed_e_acute_is_cp437_82h(self):
        c = self.start({"GORBLY_CHARSET": "utf-8"})
        self.to_name_field()
        c.send(b"\x19Ren" + "\u00e9".encode("utf-8") + b"\r")
        c.wait_prompt("Ren\u00e9, are you sure (y/n)?")
        c.send(b"y")
        c.wait_on_both("* Press ENTER to continue *")
        self.assertIn("\u2588" * 8, c.vt100.display[1])
        c.send(b"\r")
        self.wait_main_menu()
        self.quit()
        raw = bytes(c.raw)
        raw.decode("utf-8")  # valid UTF-8 from the first byte to the last
        self.assertIn("\u2588".encode("utf-8"), raw)
        self.assertNotIn(b"\xdb", raw)
        with open(os.path.join(self.dir, "GORBLYS.DAT"), "rb") as f:
            record = f.read()
        self.assertEqual(record[0:5], b"\x04Ren\x82")

    def test_an_unknown_character_set_ends_the_door_with_its_line_on_stderr(self):
        self.start({"GORBLY_CHARSET": "latin1"})
        self.assertEqual(self.proc.wait(10), 1)
        self.assertEqual(self.proc.stderr.read().decode().splitlines(),
                         sysop_lines(3, "GORBLY_CHARSET=latin1 is not a character set of the caller's line (cp437 or utf-8)"))


if __name__ == "__main__":
    unittest.main()
