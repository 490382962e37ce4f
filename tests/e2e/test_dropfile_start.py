"""Starting the real binary from drop files, as a BBS does."""
import os
import time
import unittest

from harness import Terminal, door_sys_bytes, temp_dir


class DropFileStart(unittest.TestCase):
    def test_local_door_sys_skips_the_name_prompt_and_shows_the_caller(self):
        data = temp_dir()
        path = os.path.join(data, "Door.Sys")  # mixed case: the path is used as typed
        with open(path, "wb") as f:
            f.write(door_sys_bytes(line1=b"COM0:", level=100))
        term = Terminal(["/F=" + path, "/DATA=" + data])
        term.wait_for("Do you still wish to continue")
        self.assertNotIn("Who are you, Gorbly Head?", term.text())
        status = term.row_text(25)
        self.assertEqual(status[1:7], "User: ")
        self.assertEqual(status[7:17], "John Smith")
        self.assertEqual(status[52:55], "100")
        self.assertEqual(status[56:62], "Com: 0")
        term.send("\r")  # no: the caller leaves
        self.assertEqual(term.wait_exit(), 0)

    def test_missing_or_bare_drop_file_ends_with_two(self):
        data = temp_dir()
        missing = os.path.join(data, "DOOR.SYS")
        for args, shown in ((["/F=" + missing], "Unable to open " + missing + "!"),
                            (["/F="], "Unable to open !"),
                            (["/D=" + missing], "Unable to open " + missing + "!")):
            with self.subTest(args=args):
                term = Terminal(args + ["/DATA=" + data])
                code = term.wait_exit()
                self.assertEqual(code, 2)
                self.assertIn(shown, term.text())
                row = [r for r in range(1, 26) if shown in term.row_text(r)][0]
                cell = term.cell(row, 1)
                self.assertIn((cell.fg, cell.bold), (("red", True), ("brightred", False)))  # light red

    def test_drop_file_that_is_no_regular_file_ends_with_two_at_once(self):
        data = temp_dir()
        fifo = os.path.join(data, "DOOR.SYS")
        os.mkfifo(fifo)  # nobody ever writes it
        for path in ("/dev/zero", fifo):
            with self.subTest(path=path):
                started = time.monotonic()
                term = Terminal(["/F=" + path, "/DATA=" + data])
                self.assertEqual(term.wait_exit(5), 2)
                self.assertLess(time.monotonic() - started, 1.5)
                self.assertIn("Unable to open " + path + "!", term.text())


if __name__ == "__main__":
    unittest.main()
