"""The sysop's chat (F4) and shell (F3) through the real binary: the door in a tmux pane of
80 x 25 as the sysop's terminal, the caller on an inherited TCP socket (GORBLY_FOSSIL=fd:3)
read through pyte."""
import ctypes
import os
import shutil
import signal
import socket
import tempfile
import time
import unittest

from harness import (GORBLY, children, door_env, door_sys, gone, parent_of, sysop_pane, wait_children,
                     wait_until_read)
from harness import game as g

PR_SET_CHILD_SUBREAPER = 36

SGR = rb"(?:\x1b\[[0-9;]*m)*"


class SysopKeys(unittest.TestCase):
    """One door per test, a new caller played to the main menu."""

    def start(self, extra_env=None, launch=None, stop_at=None, shell_between=False):
        self.dir = tempfile.mkdtemp(prefix="gorbly-sysop-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        env = door_env(dict({"GORBLY_SEED": "7", "GORBLY_FOSSIL": "fd:3", "PS1": "$ ", "ENV": ""}, **(extra_env or {})),
                       drop=[k for k in os.environ if k.startswith("GORBLY_")] + ["COMSPEC", "SHELL"])
        argv = [os.path.abspath(GORBLY), "/F=" + door_sys(self.dir), "/DATA=" + self.dir]
        if shell_between:
            # A sysop's script: the shell keeps the caller's socket open, but not the terminal's master.
            argv = ["/bin/sh", "-c", '"$@"; exit $?', "sh"] + argv
        self.pane, self.caller = sysop_pane(self.dir, argv, env,
                                            {k: os.path.join(self.dir, v) for k, v in (launch or {}).items()})
        self.addCleanup(self.pane.close)
        self.addCleanup(self.caller.close)
        self.door = self.pane.door_pid()
        if shell_between:
            self.door = wait_children(self.door)[0]
        for prompt, key in (("continue [No]?", b"y"), ("Name:", b"\r"), ("are you sure (y/n)?", b"y"),
                            ("Press ENTER to continue", b"\r")):
            self.caller.wait_for(prompt)
            if prompt == stop_at:
                return
            self.caller.send(key)
        self.caller.wait_for("Command>")
        self.pane.wait_for("Command>")
        self.caller.wait_idle(self.door)

    def send_one_by_one(self, keys):
        """Sends the caller's keys one at a time, each once the door has taken in the one before."""
        for key in keys:
            self.caller.send(key)
            if key in (b"\x1b", b"\x00"):
                # A lone ESC or NUL is a key only once nothing has followed it for 50 ms: that
                # quiet time is what is tested, so it stays, bounded, well over the door's wait.
                time.sleep(0.3)
            self.caller.wait_idle(self.door)

    def quit(self):
        self.caller.send(b"Q")
        self.caller.wait_for("quit [Yes]?")
        self.caller.send(b"\r")
        self.assertEqual(self.pane.exit_status(), 0)

    def assert_same_screens(self, rows=range(1, 24)):
        """The caller's screen, in a VT100-style terminal and in an ANSI-BBS one, and the
        sysop's pane show the same text on these rows."""
        end = time.time() + 5
        while True:
            self.caller.drain(0.1)
            pane = self.pane.capture()
            shown = (self.caller.rows(), self.caller.rows(self.caller.bbs))
            diff = [(r, pane[r - 1], caller[r - 1]) for caller in shown
                    for r in rows if pane[r - 1] != caller[r - 1]]
            if not diff or time.time() > end:
                break
        self.assertEqual(diff, [], "rows that differ (row, sysop, caller)")

    def test_chat_on_both_screens_until_the_sysops_escape(self):
        self.start()
        self.pane.keys("F4")
        self.pane.wait_for("Split Screen Chat")
        self.caller.wait_for("Press ESC to Exit (local).")
        pane = self.pane.capture()
        self.assertEqual(pane[0], " Split Screen Chat")
        self.assertEqual(pane[1][:1] + pane[1][79:], "╒╕")
        self.assertEqual(pane[1][35:42], "(SysOp)")
        self.assertEqual(pane[10], "╘" + "═" * 78 + "╛")
        self.assertEqual(pane[11], " Press ESC to Exit (local).  Control-W to clear window, Control-Y Erase line")
        self.assertIn("(John Smith)", pane[12])
        self.assertEqual(pane[12].index("(John Smith)") + 1, 40 - len("(John Smith)") // 2)
        self.assertRegex(pane[22], r"^ Time: \d\d:\d\d[ap]m +Date: \d\d/\d\d/\d{4}$")
        for row in range(3, 11):
            self.assertEqual(pane[row - 1], "│" + " " * 78 + "│")
        self.assert_same_screens()

        self.pane.type("Hello there")
        self.pane.wait_for("│Hello there")
        self.caller.send(b"Hi sysop")
        self.pane.wait_for("│Hi sysop")
        # A lone ESC, an ANSI cursor key, the Delete key and a lone NUL of the caller leave
        # nothing behind and take no other key.
        self.send_one_by_one((b"\x1b", b"\x1b[A", b"\x1b[3~", b"\x00"))
        self.caller.send(b"!")
        self.pane.wait_for("│Hi sysop!")
        self.assertTrue(self.pane.capture()[13].startswith("│Hi sysop! "))
        self.assertTrue(self.pane.capture()[2].startswith("│Hello there "))
        self.assert_same_screens()

        # 79 characters without a blank: the 78th moves to the next row with the 79th.
        word = "".join(chr(ord("a") + i % 26) for i in range(79))
        self.caller.send(b"\r" + word.encode())
        self.pane.wait_for("│" + word[77:] + " ")
        pane = self.pane.capture()
        self.assertEqual(pane[14], "│" + word[:77] + " │")
        self.assertEqual(pane[15], "│" + word[77:] + " " * 76 + "│")
        self.assert_same_screens()

        # Only the sysop's ESC ends the chat; the menu's key wait goes on.
        self.pane.keys("Escape")
        self.assertTrue(self.chat_ended(), self.pane.text())
        self.caller.wait_idle(self.door)
        self.assertNotIn("Split Screen Chat", self.caller.text())
        self.quit()

    def chat_ended(self):
        end = time.time() + 10
        while "Split Screen Chat" in self.pane.text() and time.time() < end:
            time.sleep(0.05)
        return "Split Screen Chat" not in self.pane.text()

    def test_the_callers_escape_in_the_chat_drops_only_the_callers_keys(self):
        self.start()
        self.pane.keys("F4")
        self.pane.wait_for("Split Screen Chat")
        self.caller.wait_for("Press ESC to Exit (local).")
        # The sysop types right after the caller's cursor key, while the chat drops what follows
        # the caller's ESC: the sysop's keys are the sysop's.
        self.caller.send(b"\x1b[A")
        self.pane.type("hi")
        self.pane.wait_for("│hi")
        # Alt-x, Shift-F1 in its SS3 form and a lone ESC of the caller's type nothing.
        self.send_one_by_one((b"\x1bx", b"\x1bO2P", b"\x1b"))
        self.caller.send(b"ok")
        self.pane.wait_for("│ok")
        self.assertTrue(self.pane.capture()[13].startswith("│ok "), self.pane.capture()[13])
        self.assertTrue(self.pane.capture()[2].startswith("│hi "), self.pane.capture()[2])
        self.assert_same_screens()
        # The caller's cursor key and at once the sysop's ESC: the chat ends on the sysop's ESC.
        self.caller.send(b"\x1b[B")
        self.pane.keys("Escape")
        self.assertTrue(self.chat_ended(), self.pane.text())
        self.quit()

    def test_the_sysops_lone_escape_in_a_field_never_takes_the_callers_keys(self):
        self.start(stop_at="Name:")
        self.pane.wait_for("Name:")
        # The rest of the sysop's ESC comes from the sysop's keyboard: the caller's "ab" typed
        # meanwhile goes into the field, the sysop's "xy" is the ESC's rest.
        self.pane.keys("Escape")
        wait_until_read(self.door, lambda: self.pane.input_pending(self.door))
        self.caller.send(b"ab")
        self.caller.wait_idle(self.door)
        self.pane.type("xy")
        self.caller.wait_for("John Smithab")
        self.caller.send(b"\r")
        self.caller.wait_for("are you sure (y/n)?")
        self.assertIn("John Smithab, are you sure (y/n)?", self.caller.text())
        self.assertNotIn("xy", self.caller.text())
        self.caller.send(b"y")
        self.caller.wait_for("Press ENTER to continue")
        self.caller.send(b"\r")
        self.caller.wait_for("Command>")
        self.quit()

    def test_a_caller_who_hangs_up_during_the_chat_ends_the_call_with_the_player_saved(self):
        self.start()
        self.pane.keys("F4")
        self.pane.wait_for("Split Screen Chat")
        self.caller.send(b"bye")
        self.pane.wait_for("│bye")
        self.caller.sock.shutdown(socket.SHUT_RDWR)
        self.assertEqual(self.pane.exit_status(), 3)
        self.pane.wait_for("No carrier detected")
        self.pane.wait_for("IoSave=0 ")  # the exit's save went through
        with open(os.path.join(self.dir, "GORBLYS.DAT"), "rb") as f:
            self.assertIn(b"John Smith", f.read())

    def test_the_console_and_its_keys_are_the_sysops_with_a_shell_between_the_pane_and_the_door(self):
        self.start(shell_between=True)
        self.assertIn("User: John Smith", self.pane.capture()[24])
        self.pane.keys("F1")
        self.caller.wait_for("yanked you out")
        self.assertEqual(self.pane.exit_status(), 0)

    def test_f3_without_the_setting_only_tells_the_sysop(self):
        self.start({"COMSPEC": "/bin/sh"})
        before = self.pane.settled()
        sent = len(self.caller.raw)
        self.pane.keys("F3")
        self.pane.wait_for("The sysop shell is off: set GORBLY_SYSOP_SHELL=1 to allow it.")
        # On the status row for a while, the game's rows and the cursor as they were; then
        # the status row comes back.
        rows, cursor = self.pane.screen()
        self.assertIn("The sysop shell is off", self.pane.capture()[24])
        self.assertEqual((rows[:24], cursor), (before[0][:24], before[1]))
        self.pane.wait_screen(before, timeout=10)
        self.caller.wait_idle(self.door)
        self.assertEqual(bytes(self.caller.raw[sent:]), b"")
        self.assertNotIn("Freeing unused heap space", self.pane.text())
        self.quit()

    def restored(self, before, timeout=10):
        """Waits until the pane is the screen before F3 again, but for the row where both sides
        got the two messages (the output pipeline draws them locally too), with the cursor
        below it; returns that row (1-based)."""
        end = time.time() + timeout
        while True:
            rows, cursor = self.pane.screen()
            diff = [r for r in range(1, 26) if rows[r - 1] != before[0][r - 1]]
            ok = (len(diff) == 1 and "Thank-you for waiting, please continue.." in rows[diff[0] - 1]
                  and cursor == (1, diff[0] + 1))
            if ok or time.time() > end:
                break
            time.sleep(0.1)
        self.assertEqual(len(diff), 1, "rows that differ from the screen before F3: %r" %
                         [(r, before[0][r - 1], rows[r - 1]) for r in diff])
        self.assertRegex(rows[diff[0] - 1], r"^(\x1b\[[0-9;]*m)*Thank-you for waiting, please continue\.\.$")
        self.assertEqual(cursor, (1, diff[0] + 1))
        return diff[0]

    def test_f3_runs_the_shell_on_the_sysops_terminal_only(self):
        self.start({"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh"})
        before = self.pane.settled()
        sent = len(self.caller.raw)
        self.pane.keys("F3")
        self.pane.wait_for("Freeing unused heap space, and running command interpreter...")
        self.assertRegex(self.pane.capture()[0], r"^Current free heap space: \d+$")
        self.pane.wait_prompt()
        self.pane.type("echo hello-$((6*7))")
        self.pane.keys("Enter")
        self.pane.wait_for("hello-42")
        # The caller's socket (descriptor 3 of the door) is not the shell's.
        self.pane.type("test -e /proc/$$/fd/3 && echo fd3 open || echo fd3 closed")
        self.pane.keys("Enter")
        self.pane.wait_prompt()
        self.assertIn("fd3 closed", self.pane.capture())
        self.assertNotIn("fd3 open", self.pane.capture())
        # Ctrl-C belongs to the shell: the door goes on.
        self.pane.type("sleep 30")
        self.pane.keys("Enter")
        wait_children(children(self.door)[0])  # the shell runs it
        self.pane.keys("C-c")
        self.pane.wait_prompt()
        self.assertFalse(self.pane.dead())
        # The interpreter's exit code is the result: 0 gives no error line.
        self.pane.type("true")
        self.pane.keys("Enter")
        self.pane.wait_prompt()
        self.caller.wait_idle(self.door)
        self.assertFalse(self.caller.eof)
        during = bytes(self.caller.raw[sent:])
        self.assertRegex(during, rb"^" + SGR + rb"\r\nPlease wait while Sysop is shelling to dos\.\.$")

        self.pane.type("exit")
        self.pane.keys("Enter")
        message_row = self.restored(before)
        self.assertEqual(self.pane.capture(True)[24], before[0][24])  # the status row
        self.caller.wait_idle(self.door)
        after = bytes(self.caller.raw[sent + len(during):])
        self.assertRegex(after, rb"^\rThank-you for waiting, please continue\.\." + SGR + rb"\x1b\[K\r\n$")
        # The caller's screen shows the second message over the first, below the prompt.
        rows = self.caller.rows()
        prompt = max(i for i, r in enumerate(rows) if r.startswith("Command>"))
        self.assertEqual(rows[prompt + 1], "Thank-you for waiting, please continue..")
        self.assertEqual(self.pane.capture()[message_row - 2], "Command>")
        self.quit()

    def test_caller_keys_typed_during_the_shell_arrive_afterwards_in_order(self):
        self.start({"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh"})
        sent = len(self.caller.raw)
        self.pane.keys("F3")
        self.pane.wait_prompt()
        self.assertTrue(self.caller.wait_raw(b"shelling to dos..", sent))
        sent = len(self.caller.raw)
        # Q then n: the quit question, answered No; the other way round n would be lost at
        # the menu and Q would leave the question open.
        self.caller.send(b"Q")
        self.caller.send(b"n")
        self.caller.wait_idle(self.door, unread=None)
        self.assertEqual(bytes(self.caller.raw[sent:]), b"")
        self.pane.type("exit")
        self.pane.keys("Enter")
        self.assertTrue(self.caller.wait_raw(b"quit [Yes]? ", sent))
        self.assertTrue(self.caller.wait_raw(b"Command> ", sent + bytes(self.caller.raw[sent:]).index(b"quit [Yes]")))
        self.assertRegex(bytes(self.caller.raw[sent:]), rb"(?s)^\rThank-you[^\n]*\n.*Quit Gorbly Boy!.*quit \[Yes\]\? " +
                         SGR + rb"No")
        self.quit()

    def test_hang_up_or_termination_during_the_shell_ends_the_call_with_the_player_saved(self):
        # (signal to the door, its exit code); bash, unlike sh, ignores SIGTERM at its prompt.
        for sig, code, interpreter in ((signal.SIGHUP, 3, "/bin/sh"), (signal.SIGTERM, 0, "/bin/bash")):
            with self.subTest(signal=sig.name):
                self.start({"GORBLY_SYSOP_SHELL": "1", "COMSPEC": interpreter})
                # bash's own start files may set another prompt: the door's line says it runs.
                shell, door = self.shell_and_door(lambda: self.pane.wait_for("running command interpreter..."))
                os.kill(door, sig)
                self.assertEqual(self.pane.exit_status(), code)
                self.pane.wait_for("IoSave=0 ")  # the exit's save went through
                with open(os.path.join(self.dir, "GORBLYS.DAT"), "rb") as f:
                    self.assertIn(b"John Smith", f.read())
                # The interpreter started for the call is hung up with it (or left a zombie
                # that no parent reaps any more).
                self.assert_gone(shell)
                self.doCleanups()

    def assert_gone(self, pid):
        end = time.time() + 5
        while not gone(pid) and time.time() < end:
            time.sleep(0.05)
        self.assertTrue(gone(pid))

    def shell_and_door(self, started=None):
        """F3, the shell's start (its prompt unless said), and the pids of the shell and of the door."""
        self.pane.keys("F3")
        (started or self.pane.wait_prompt)()
        shell_pid = os.path.join(self.dir, "shell.pid")
        self.pane.type("echo $$ > %s" % shell_pid)
        self.pane.keys("Enter")
        end = time.time() + 10
        while not (os.path.exists(shell_pid) and os.path.getsize(shell_pid)) and time.time() < end:
            time.sleep(0.05)
        with open(shell_pid) as f:
            shell = int(f.read())
        return shell, parent_of(shell)

    def test_the_pane_killed_during_the_shell_ends_the_door_at_once_with_the_player_saved(self):
        # This process reaps what the pane leaves behind, so the door's exit code is seen.
        ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1)
        self.start({"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh"})
        player = g.Player(self.caller)
        player.command("3")  # an odd job: counted in the record only once the game saves it
        shell, door = self.shell_and_door()
        killed = time.monotonic()
        self.pane.tmux("kill-pane", "-t", "door")
        status = None
        while status is None and time.monotonic() - killed < 5:
            try:
                pid, st = os.waitpid(door, os.WNOHANG)
                if pid:
                    status = st
            except ChildProcessError:
                pass  # not handed to this process yet
            time.sleep(0.01)
        took = time.monotonic() - killed
        self.assertIsNotNone(status, "the door still runs 5 s after its pane was killed")
        self.assertLess(took, 1.0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 3)
        players = g.read_players(os.path.join(self.dir, "GORBLYS.DAT"))
        self.assertEqual([p["BbsUserName"] for p in players], ["John Smith"])
        self.assertEqual(players[0]["Counters"][2], 1)
        self.assert_gone(shell)

    def test_each_shell_gets_the_terminal_as_found_and_so_does_the_sysop_at_the_end(self):
        self.start({"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh"}, {"modes": "modes", "stderr": "door.log"})
        self.pane.keys("F3")
        self.pane.wait_prompt()
        # The shell's stderr is the sysop's terminal, not the door's log.
        self.pane.type("echo to-the-terminal >&2")
        self.pane.keys("Enter")
        self.pane.wait_for("to-the-terminal")
        self.pane.type("stty raw -echo; exit")
        self.pane.keys("Enter")
        self.pane.wait_for("Thank-you for waiting")
        self.pane.keys("F3")
        self.pane.wait_prompt()
        # A raw terminal would not end this line at Enter.
        self.pane.type("stty -g > %s; exit" % os.path.join(self.dir, "modes.inshell"))
        self.pane.keys("Enter")
        self.pane.wait_for("Thank-you for waiting")
        self.quit()
        with open(os.path.join(self.dir, "modes.before")) as f:
            found = f.read()
        for when in ("inshell", "after"):
            with open(os.path.join(self.dir, "modes." + when)) as f:
                self.assertEqual(f.read(), found, when)
        with open(os.path.join(self.dir, "door.log")) as f:
            self.assertNotIn("to-the-terminal", f.read())

    def test_interpreter_that_cannot_start_shows_dos_error_2_until_a_local_key(self):
        self.start({"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/nonexistent"})
        before = self.pane.settled()
        self.pane.keys("F3")
        self.pane.wait_for("Press any key..")
        rows = self.pane.capture(True)
        line = [r for r in rows if "An error occured while shelling.. Dos Error: 2" in r]
        self.assertEqual(len(line), 1, rows)
        # Light red: bright red foreground.
        self.assertRegex(line[0], r"\x1b\[(?:[0-9;]*;)?(?:91|1;31|31;1)m[^\x1b]*An error occured")
        # The caller's key does not end the wait.
        self.caller.send(b"Q")
        self.caller.wait_idle(self.door, unread=None)
        self.assertIn("Press any key..", self.pane.text())
        self.assertNotIn("quit [Yes]?", self.caller.text())
        self.pane.keys("Space")
        self.caller.wait_for("quit [Yes]?")
        self.pane.wait_for("quit [Yes]?")
        # The screen is back: the rows above the messages and the status row are as before.
        rows = self.pane.screen()[0]
        message_row = [i for i, r in enumerate(rows) if "Thank-you for waiting" in r][0] + 1
        self.assertEqual(rows[:message_row - 1], before[0][:message_row - 1])
        self.assertEqual(rows[24], before[0][24])
        self.assertNotIn("Dos Error", self.pane.text())
        self.caller.send(b"\r")
        self.assertEqual(self.pane.exit_status(), 0)

    def test_f3_inside_the_chat_returns_to_the_chat(self):
        self.start({"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh"})
        self.pane.keys("F4")
        self.pane.wait_for("Split Screen Chat")
        self.pane.type("abc")
        self.pane.wait_for("│abc")
        before = self.pane.settled()
        self.pane.keys("F3")
        self.pane.wait_prompt()
        self.pane.type("exit")
        self.pane.keys("Enter")
        self.pane.wait_screen(before)
        self.pane.type("d")
        self.pane.wait_for("│abcd")
        self.caller.send(b"xyz")
        self.pane.wait_for("│xyz")
        self.assert_same_screens()
        self.pane.keys("Escape")
        self.assertTrue(self.chat_ended(), self.pane.text())
        self.quit()


if __name__ == "__main__":
    unittest.main()
