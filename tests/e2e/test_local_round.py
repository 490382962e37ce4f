"""A whole local round through the real binary: the local login, a new player, the title
screen, every main-menu command once, quitting, and the player's record on disk."""
import os
import re
import shutil
import time
import unittest

from harness import Terminal, temp_dir
from harness import game as g

SEED = "4242"
NAME = "Gorbo Test"
PROMPT = "* Press ENTER to continue *"
FIRST_COLOURS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 1, 2, 3, 4, 5, 6, 7, 8]

# PC colours 0..7 as pyte names them; bright ones (8..15) are drawn bold.
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]

# The main menu: (row, column, key, label).
MENU = [
    (7, 10, "1", "Steal Gloobies"), (7, 47, "2", "Party All Night"),
    (8, 10, "3", "Do an Odd Job"), (8, 47, "4", "Hang Out at the Mall"),
    (9, 10, "5", "Dig Through the Couch"), (9, 47, "6", "Go See the Doctor"),
    (10, 10, "7", "BBS Communications"), (10, 47, "8", "Pass Gorbly Boy"),
    (11, 10, "9", "Instructions"), (11, 47, "Q", "Quit Gorbly Boy"),
    (12, 10, "F", "Fight for Gloobies!"), (12, 47, "Y", "Your status"),
]


def colour_of(cell):
    """The PC colour number a cell shows (foreground only)."""
    fg = "white" if cell.fg == "default" else cell.fg
    return PC_COLOURS.index(fg) + (8 if cell.bold else 0)


class LocalRound(unittest.TestCase):
    def setUp(self):
        self.data = temp_dir()
        self.term = Terminal(["/L", "/DATA=" + self.data], env={"GORBLY_SEED": SEED})
        self.player = g.Player(self.term, timeout=30)

    def tearDown(self):
        g.kill_quietly(self.term)
        shutil.rmtree(self.data, ignore_errors=True)

    def check_local_login(self):
        t = self.term
        t.wait_for("Enter your name: [")
        self.player.wait(lambda: "Enter your name: [The Almighty Gorbly......]" in t.text(), "the offered name")
        self.assertEqual(t.row_text(2).rstrip(), "Who are you, Gorbly Head?  (local login - no dropfile)")
        self.assertEqual(t.row_text(4).rstrip(), "Enter your name: [The Almighty Gorbly......]")
        self.assertEqual(t.screen.cursor.y + 1, 4)
        self.assertEqual(t.screen.cursor.x + 1, 19 + len("The Almighty Gorbly"))
        self.assertEqual(t.row_text(25)[1:8], "User:  ")
        # A new name for the local player; the status row shows it once the field is done.
        t.send("\x19" + NAME + "\r")
        self.player.wait(lambda: "Do you still wish to continue [No]?" in t.text(), "the adults-only question")
        # The console's status row is drawn on its own terminal: it may come a little after the caller's screen.
        t.wait(lambda: t.row_text(25)[1:23] == "User: " + NAME + " " * 6, "the status row naming the player")
        self.assertEqual(t.row_text(25)[23:28], "Bps: ")

    def check_new_player(self):
        t, p = self.term, self.player
        p.send("y")
        p.wait(lambda: p.cursor_line().startswith("Name: " + NAME), "the name field with the alias offered")
        self.assertIn("Now pick a unique name.", t.text())
        p.send("\r")
        p.wait(lambda: p.cursor_line().endswith(NAME + ", are you sure (y/n)?"), "the confirmation")
        t.send("y")

    def check_title(self):
        t, p = self.term, self.player
        p.wait(lambda: PROMPT in t.text(), "the title prompt")
        row = next(i for i, line in enumerate(t.lines(), 1) if PROMPT in line)
        self.assertEqual(t.row_text(row).index(PROMPT) + 1, 28)
        self.assertEqual(t.row_text(row - 1).strip(), "")
        self.assertEqual(colour_of(t.cell(2, next(c for c in range(1, 81) if t.cell(2, c).data != " "))), 4)

        def colours():
            return [colour_of(t.cell(row, 28 + i)) for i, ch in enumerate(PROMPT) if ch != " "]

        self.assertEqual(colours(), FIRST_COLOURS)
        # Another key redraws the prompt in the second set and at once in the first again,
        # on the same line.
        shown = len(t.raw)
        t.send("x")
        t.wait_idle()
        self.assertGreater(len(t.raw), shown, "no redraw after the key")
        self.assertEqual(t.row_text(row).index(PROMPT) + 1, 28)
        self.assertEqual(colours(), FIRST_COLOURS)
        self.assertNotIn("Fight for Gloobies!", t.text())
        t.send("\r")

    def check_menu_layout(self):
        t = self.term
        self.player.wait_menu()
        for row, col, key, label in MENU:
            with self.subTest(key=key):
                line = t.row_text(row)
                self.assertEqual(line[col - 1:col + 1], key + ")")
                self.assertEqual(line[col + 1:col + 2 + len(label)], " " + label)
                self.assertEqual(colour_of(t.cell(row, col)), 7)
                self.assertEqual(colour_of(t.cell(row, col + 1)), 1)
                self.assertEqual(colour_of(t.cell(row, col + 3)), 9)
        for line in t.lines()[:24]:
            self.assertEqual(line[79], " ")

    def run_command(self, key, answers):
        """Sends a menu key, then answers the prompts in order (and every pause with a
        blank) until the main menu is back."""
        p = self.player
        p.wait_menu()
        p.send(key)
        answers = list(answers)
        while not p.at_main_menu():
            line = p.cursor_line()
            if answers and answers[0][0] in line:
                p.send(answers.pop(0)[1])
            elif "SPaNK aNY KeY" in line or "SLaP a KeY..." in line:
                p.send(" ")
            else:
                p.wait_change(p.state())
        self.assertEqual(answers, [], "prompts never shown after " + key)

    def test_local_round(self):
        t, p = self.term, self.player
        self.check_local_login()
        self.check_new_player()
        self.check_title()
        self.check_menu_layout()
        self.run_command("1", [("Command>", "q")])
        self.run_command("2", [])
        self.run_command("3", [])
        self.run_command("4", [("(Q=Quit)>", "1")])
        self.run_command("5", [])
        self.run_command("6", [("[Yes]?", "n")])
        self.run_command("7", [("Command>", "c"), ("Command>", " "), ("Command>", "\x14"), ("Command>", "q")])
        self.run_command("8", [])
        self.run_command("9", [])
        self.run_command("F", [("(y/n)?", "n")])
        p.wait_menu()
        p.send("Y")
        p.wait(lambda: "SPaNK aNY KeY" in p.cursor_line(), "the status screen's pause")
        screen = t.text()
        self.assertIn("Handle: " + NAME, screen)
        self.assertIn("Fights Won: N/A", screen)
        shown = int(re.search(r"Gloobies: (-?\d+)", screen).group(1))
        p.send(" ")
        p.wait_menu()
        # The menu drawn after the status screen may have taken a fine.
        menu = t.text()
        fine = g.menu_fine(menu)
        p.send("Q")
        p.wait(lambda: p.cursor_line().endswith("Are you sure you wish to quit [Yes]?"), "the quit question")
        t.send("y")
        self.assertEqual(t.wait_exit(), 0)
        self.assertIn("IoSave=0 gloo=%d" % (shown - fine), t.text())
        self.assertIn("Thanks for playing Gorbly Boy!", t.text())

        with open(os.path.join(self.data, "GORBLYS.DAT"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 268)
        player = g.decode_player(data)
        self.assertEqual(player["Handle"], NAME)
        self.assertEqual(player["BbsUserName"], NAME)
        self.assertEqual(player["BbsAlias"], NAME)
        self.assertEqual(player["Gloobies"], shown - fine)
        self.assertLess(abs(player["LastPlayed"] - (time.time() - time.timezone)), 86400 + 3600)
        # Steals, donor visits, odd jobs, nights out, mall visits, lucky finds.
        self.assertEqual(player["Counters"], [1, 0, 1, 1, 1, 1])
        self.assertEqual(os.path.getsize(os.path.join(self.data, "GORBLY.DAT")), 111)


if __name__ == "__main__":
    unittest.main()
