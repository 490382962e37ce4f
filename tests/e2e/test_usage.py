"""The usage screen, unknown parameters and a bad data directory, through the real binary."""
import os
import shutil
import unittest

from harness import GORBLY, Terminal, temp_dir

# (row text, foreground colour as pyte names it, bold) for the 20 usage lines.
USAGE = [
    ("", None),
    ("Gorbly Boy v0.50", "cyan"),
    ("", None),
    ("Usage: GORBLY.EXE /F=C:\\PATH\\DOOR.SYS", "white"),
    ("       GORBLY.EXE /C=C:\\PATH\\CHAIN.TXT", "white"),
    ("       GORBLY.EXE /D=C:\\PATH\\DORINFOx.DEF", "white"),
    ("       GORBLY.EXE /F=C:\\PATH\\DOOR.SYS", "white"),
    ("       GORBLY.EXE /G=C:\\PATH\\GTUSER.TXT", "white"),
    ("       GORBLY.EXE /S=C:\\PATH\\DOORFILE.SR", "white"),
    ("       GORBLY.EXE /PCB=C:\\PATH\\PCBOARD.SYS", "white"),
    ("       GORBLY.EXE /TRI=C:\\PATH\\TRIBBS.SYS", "white"),
    ("", None),
    ("If your BBS can not generate a drop file use:", "yellow"),
    ("/L          - Force local           \u2502   /V=Access   - Users access level", "white"),
    ("/P=Port     - Users comm port       \u2502   /U=Username - Users realname", "white"),
    ("/B=Baudrate - Users baud rate       \u2502   /A=Alias    - Alias", "white"),
    ("/N=Node     - Users current node    \u2502   /T=100      - Timeleft", "white"),
    ("", None),
    ("Also you can use:", "yellow"),
    ("/DATA=dir   - Data directory              (default is GORBLY's directory)", "white"),
]

# Light cyan (11) and yellow (14) are bright colours; light grey (7) is the normal white.
BRIGHT = {"cyan": "brightcyan", "yellow": "brightbrown"}  # pyte calls colour 3 brown


def colour_of(cell):
    return cell.fg if not cell.bold else "bright" + cell.fg


class UsageScreen(unittest.TestCase):
    def check_usage(self, term, first_row):
        for i, (text, colour) in enumerate(USAGE):
            row = first_row + i
            line = term.row_text(row).rstrip()
            if i == 1:
                self.assertTrue(line.startswith(text), line)
            else:
                self.assertEqual(line, text, "row %d" % row)
            if colour:
                want = BRIGHT.get(colour, "white" if colour == "white" else colour)
                got = colour_of(term.cell(row, 1))
                if want == "white":
                    self.assertIn(got, ("white", "default"), "row %d" % row)
                else:
                    self.assertEqual(got, want, "row %d" % row)

    def test_no_parameters_and_question_mark(self):
        for args in ([], ["/?"]):
            with self.subTest(args=args):
                term = Terminal(args)
                term.wait_for("Also you can use:")
                self.assertEqual(term.wait_exit(), 0)
                # One empty line from the start-up, then the usage lines.
                self.check_usage(term, 2)

    def test_unknown_parameter(self):
        term = Terminal(["/X"])
        term.wait_for("Also you can use:")
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(term.row_text(2).rstrip(), "Unknown parameter #1 (/X)!")
        self.assertEqual(colour_of(term.cell(2, 1)), "brightred")
        self.check_usage(term, 3)

    def test_unknown_parameter_position_and_case(self):
        term = Terminal(["/N=2", "/Local"])
        term.wait_for("Unknown parameter")
        self.assertEqual(term.wait_exit(), 0)
        self.assertIn("Unknown parameter #2 (/Local)!", term.text())

    def test_missing_data_directory_is_a_runtime_error(self):
        # The error is reported in the program's directory: run a copy, not the build's binary.
        home = temp_dir()
        program = os.path.join(home, "gorbly")
        shutil.copy(GORBLY, program)
        term = Terminal(["/L", "/DATA=" + os.path.join(home, "no-such-dir")], program=program)
        self.assertEqual(term.wait_exit(), 3)
        self.assertTrue(os.path.exists(os.path.join(home, "ERROR.LOG")))


if __name__ == "__main__":
    unittest.main()
