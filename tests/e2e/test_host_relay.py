"""A host that hands the door two lines: the caller's socket in the drop file, and a
pseudo-terminal it copies to that same caller (Magicka with stdio: openpty, setsid, TIOCSCTTY,
its own socket as descriptor 4; a forkpty host likewise). The door draws no console on that
terminal and binds no sysop key there: the caller's F1-F4, in every encoding, on either line,
do nothing, even with the shell switched on."""
import os
import re
import select
import shutil
import time
import unittest

from harness import (FKEY_SEQUENCES, GORBLY, HOST_FORMS, STATUS_LABELS, Caller, base_env, children, door32_sys,
                     pty_input_pending, start_on_host_pty, tcp_pair, temp_dir, wait_until_read)
from harness.game import SYSOP_FAREWELL, answer_adults_question, new_player, quit_game

WHY = b"the sysop's console is not drawn: this terminal is the host's copy of the caller's connection"
SHELL_ON = {"GORBLY_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh"}


class HostRelay(unittest.TestCase):
    def test_no_console_byte_and_no_sysop_key_on_the_hosts_copy_of_the_caller(self):
        for how in HOST_FORMS:
            with self.subTest(how=how):
                self.check(how)

    def check(self, how):
        data = temp_dir()
        self.addCleanup(shutil.rmtree, data, True)
        door, caller_sock = tcp_pair()
        self.addCleanup(door.close)
        pid, master = start_on_host_pty(how, [GORBLY, "/D32=" + door32_sys(data, 2, 4), "/DATA=" + data],
                                       base_env(SHELL_ON), door.fileno())
        self.addCleanup(os.close, master)
        relayed = bytearray()

        def relay():
            # What the host copies from its terminal to the caller.
            while select.select([master], [], [], 0)[0]:
                try:
                    got = os.read(master, 65536)
                except OSError:
                    return
                if not got:
                    return
                relayed.extend(got)

        caller = Caller.on_socket(caller_sock, telnet=True)
        self.addCleanup(caller.close)
        caller.beside = relay
        answer_adults_question(caller)
        caller.wait_for("Name:")
        # The caller's function keys, as the host copies them to the terminal and as they come
        # on the socket itself.
        door_pid = children(pid)[0] if how == "openpty, a shell between" else pid
        for seq in FKEY_SEQUENCES:
            os.write(master, seq)
            caller.send(seq)
            # Each key a read of its own; the door may leave the terminal's copy unread.
            wait_until_read(door_pid, lambda: (pty_input_pending(master), caller.input_pending()), unread=None)
        new_player(caller, "Tester")
        self.assertEqual(children(door_pid), [])
        self.assertFalse(caller.eof)
        self.assertNotIn(SYSOP_FAREWELL.encode(), bytes(caller.raw))
        quit_game(caller)
        end = time.time() + 15
        status = None
        while status is None and time.time() < end:
            relay()
            got, st = os.waitpid(pid, os.WNOHANG)
            if got:
                status = st
            time.sleep(0.02)
        self.assertIsNotNone(status)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        relay()
        for label in STATUS_LABELS:
            self.assertNotIn(label, relayed)
        # Nothing but the one line that says why (and the terminal's echo of nothing).
        self.assertEqual(re.sub(rb"gorbly(\[node \d+\])?: " + re.escape(WHY) + rb"\r\n", b"", bytes(relayed)), b"")


if __name__ == "__main__":
    unittest.main()
