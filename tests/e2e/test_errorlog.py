"""ERROR.LOG through the real binary: the report of a run-time error with its header, its
report line and the screen image, and a normal end that leaves the log alone."""
import os
import re
import shutil
import subprocess
import sys
import unittest

from harness import game as g
from harness import GORBLY, temp_dir

SRC = os.environ.get("GORBLY_SRC", os.path.join(os.path.dirname(__file__), "..", ".."))
CRLF = b"\r\n"
HEADER = [
    b"\xcd" * 79,
    b"CRITICAL ERROR LOG FILE - This file contains screen images at the instant of an",
    b'error.  The "\xb2" character shows the cursor position at the time of the error.',
    None,  # the sentence is free; it ends with two blanks and "You may delete"
    b"this file with no harm to the game",
    b"\xc4" * 79,
    b"",
]
IMAGE_TOP = b"\xae" * 28 + b" <\xae- Screen Image: -\xaf> " + b"\xaf" * 28
IMAGE_END = b"\xae" * 39 + b"*" + b"\xaf" * 39
ROWS = 25


def split_reports(log):
    """The header lines and the reports of an ERROR.LOG, each report as its lines."""
    assert log.endswith(CRLF)
    lines = log[:-2].split(CRLF)
    header, rest = lines[:7], lines[7:]
    reports = []
    while rest:
        end = rest.index(IMAGE_END)
        reports.append(rest[:end + 1])
        rest = rest[end + 1:]
    return header, reports


def source_of(location):
    """The source file and line that tools/errloc names for SSSS:OOOO."""
    out = subprocess.run([sys.executable, os.path.join(SRC, "tools", "errloc"), location],
                         capture_output=True, text=True, check=True)
    return out.stdout.strip()


class ErrorLog(unittest.TestCase):
    def setUp(self):
        # A copy of the binary in a directory of its own: ERROR.LOG of a start-up error is
        # written in the program's directory.
        self.prog = temp_dir()
        self.binary = os.path.join(self.prog, "gorbly")
        shutil.copy2(GORBLY, self.binary)
        self.cwd = temp_dir()
        self.terms = []

    def tearDown(self):
        for term in self.terms:
            g.kill_quietly(term)
        shutil.rmtree(self.prog, ignore_errors=True)
        shutil.rmtree(self.cwd, ignore_errors=True)

    def run_failing(self, data_dir, when):
        term = g.start(data_dir, "Err Or", when=when, program=self.binary, cwd=self.cwd)
        self.terms.append(term)
        return term

    def log(self, directory):
        with open(os.path.join(directory, "ERROR.LOG"), "rb") as f:
            return f.read()

    def check_header(self, header):
        for i, (line, expected) in enumerate(zip(header, HEADER), 1):
            with self.subTest(header_line=i):
                if expected is None:
                    self.assertTrue(line.endswith(b"  You may delete"), line)
                    self.assertGreater(len(line), len(b"  You may delete"))
                else:
                    self.assertEqual(line, expected)

    def check_report(self, report, code, date):
        """Blank line, report line, image between its two rules; returns the location and the
        image rows."""
        self.assertEqual(len(report), 3 + ROWS + 1)
        self.assertEqual(report[0], b"")
        m = re.fullmatch(rb"> RT #(\d+) \(([0-9A-F]{4}:[0-9A-F]{4})\) (.*) Gorbly Boy v0\.50", report[1])
        self.assertIsNotNone(m, report[1])
        self.assertEqual(int(m.group(1)), code)
        self.assertEqual(m.group(3).decode(), date)
        self.assertEqual(report[2], IMAGE_TOP)
        self.assertEqual(len(IMAGE_TOP), 79)
        self.assertEqual(report[-1], IMAGE_END)
        return m.group(2).decode(), report[3:3 + ROWS]

    def test_missing_data_directory_reports_in_the_program_directory(self):
        missing = os.path.join(self.prog, "no-such-dir")
        term = self.run_failing(missing, "2000-03-07 09:05:00")
        self.assertEqual(term.wait_exit(), 3)
        # The sysop's line, written where the cursor stood: the start-up's empty line above.
        self.assertEqual(term.row_text(2).rstrip(), "*>> System error 3 (see ERROR.LOG in GB dir) <<*")
        first = self.log(self.prog)
        header, reports = split_reports(first)
        self.check_header(header)
        self.assertEqual(len(reports), 1)
        where, image = self.check_report(reports[0], 3, "3/7/100 9:5")
        self.assertRegex(source_of(where), r"^game/startup\.cpp:\d+$")
        # Nothing on the screen yet but the empty line; the cursor below it.
        self.assertEqual(image, [b"", b"\xb2"] + [b""] * (ROWS - 2))
        self.assertEqual(os.listdir(self.cwd), [])
        self.assertFalse(os.path.exists(missing))

        # A second error appends one report, beginning with an empty line, and no header.
        term = self.run_failing(missing, "2001-12-31 23:59:00")
        self.assertEqual(term.wait_exit(), 3)
        second = self.log(self.prog)
        self.assertTrue(second.startswith(first))
        header, reports = split_reports(second)
        self.assertEqual(len(reports), 2)
        self.assertEqual(split_reports(first)[1][0], reports[0])
        where2, _ = self.check_report(reports[1], 3, "12/31/101 23:59")
        self.assertEqual(where2, where)
        self.assertEqual(second.count(HEADER[1]), 1)

        # A normal round in the same directory leaves the log as it is and saves the player.
        stamp = os.stat(os.path.join(self.prog, "ERROR.LOG")).st_mtime_ns
        term = g.start(self.prog, "Err Or", when="2001-12-31 23:59:30", program=self.binary, cwd=self.cwd)
        self.terms.append(term)
        c = g.Player(term)
        c.to_main_menu()
        code, saved = c.quit()
        self.assertEqual(code, 0)
        self.assertNotIn("System error", term.text())
        self.assertEqual(self.log(self.prog), second)
        self.assertEqual(os.stat(os.path.join(self.prog, "ERROR.LOG")).st_mtime_ns, stamp)
        players = g.read_players(os.path.join(self.prog, "GORBLYS.DAT"))
        self.assertEqual([(p["Handle"], p["Gloobies"]) for p in players], [("Err Or", saved)])
        # The status row is blanked at the end.
        self.assertEqual(term.row_text(ROWS).strip(), "")

    def test_screen_image_shows_the_screen_and_the_cursor(self):
        # A game file that cannot be opened: the time-outs are on the screen when the close of
        # the file that never opened fails, in the data directory (the current directory).
        data = temp_dir()
        self.addCleanup(shutil.rmtree, data, True)
        os.mkdir(os.path.join(data, "GORBLY.DAT"))
        term = self.run_failing(data, "2026-12-23 09:05:00")
        code = term.wait_exit(60)
        self.assertEqual(code, 103)
        self.assertFalse(os.path.exists(os.path.join(self.prog, "ERROR.LOG")))
        header, reports = split_reports(self.log(data))
        self.check_header(header)
        where, image = self.check_report(reports[0], 103, "12/23/126 9:5")
        self.assertRegex(source_of(where), r"^game/playerfile\.cpp:\d+$")
        image = [row.decode("cp437") for row in image]
        self.assertIn("ERROR: Timeout reading file GORBLY.DAT (#103)", image)
        # The cursor's cell is where the sysop's line about the error was written next.
        cursor = [(r, row.index("\u2593")) for r, row in enumerate(image) if "\u2593" in row]
        self.assertEqual(len(cursor), 1)
        row, col = cursor[0]
        self.assertEqual(image[row], " " * col + "\u2593")
        self.assertEqual(term.row_text(row + 1)[col:].rstrip(), "*>> System error 103 (see ERROR.LOG in GB dir) <<*")
        # Every other row as the sysop's screen still shows it; the status row as it was
        # before the exit blanked it.
        for r in range(ROWS - 1):
            if r != row:
                with self.subTest(row=r + 1):
                    self.assertEqual(image[r], term.row_text(r + 1).rstrip())
        self.assertTrue(image[ROWS - 1].startswith(" User: Err Or"))
        self.assertEqual(term.row_text(ROWS).strip(), "")


if __name__ == "__main__":
    unittest.main()
