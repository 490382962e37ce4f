"""A host that starts the door with some of descriptors 0, 1 and 2 closed (a daemon, a
BBS that closes stdin or stderr): the caller plays on an inherited socket, SIGTERM ends the
call, and the player file holds nothing but the player's records, the player saved."""
import itertools
import os
import shutil
import signal
import subprocess
import time
import unittest

from harness import game as g
from harness import GORBLY, Caller, base_env, door32_sys, hang_up, tcp_pair, temp_dir

CLOSED_SETS = [combo for n in (1, 2, 3) for combo in itertools.combinations((0, 1, 2), n)]


class ClosedStandardDescriptors(unittest.TestCase):
    def run_with_closed(self, closed):
        data = temp_dir()
        self.addCleanup(shutil.rmtree, data, True)
        # A player who comes back (the game saves over the record, no new file is written),
        # today: no maintenance rewrites the file either. No faketime: its preloaded library
        # would itself take the closed descriptors before the door starts.
        now = int(time.time())
        with open(os.path.join(data, "GORBLY.DAT"), "wb") as f:
            f.write(g.encode_game(now))
        with open(os.path.join(data, "GORBLYS.DAT"), "wb") as f:
            f.write(g.encode_player("Closed Fds", "Jane Caller", last_played=now, gloobies=777))
        door, caller_sock = tcp_pair()
        path = door32_sys(data, 2, door.fileno())

        def close_them():
            for fd in closed:
                os.close(fd)

        proc = subprocess.Popen([GORBLY, "/D32=" + path, "/DATA=" + data], env=base_env({"TZ": "UTC"}),
                                pass_fds=(door.fileno(),), preexec_fn=close_them)
        door.close()
        caller = Caller.on_socket(caller_sock)
        self.addCleanup(hang_up, caller)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        player = g.Player(caller)
        player.to_main_menu()
        holding = player.status_gloobies()
        # What the host closed is /dev/null now, not a file of the game's nor its wake-up pipe.
        for fd in closed:
            self.assertEqual(os.readlink("/proc/%d/fd/%d" % (proc.pid, fd)), "/dev/null")
        os.kill(proc.pid, signal.SIGTERM)
        self.assertEqual(proc.wait(10), 0)
        players = g.read_players(os.path.join(data, "GORBLYS.DAT"))
        self.assertEqual([p["Handle"] for p in players], ["Closed Fds"])
        self.assertEqual(players[0]["Gloobies"], holding)
        self.assertGreaterEqual(players[0]["LastPlayed"], now)
        with open(os.path.join(data, "GORBLYS.DAT"), "rb") as f:
            self.assertNotIn(b"termination request", f.read())

    def test_each_set_of_closed_descriptors_leaves_the_player_file_whole(self):
        for closed in CLOSED_SETS:
            with self.subTest(closed=closed):
                self.run_with_closed(closed)


if __name__ == "__main__":
    unittest.main()
