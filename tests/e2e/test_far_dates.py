"""The real binary on a clock past 2038-01-19, when signed 32-bit seconds run out: a caller
plays a round, the day change clears the day counters, and the files keep the moments."""
import unittest

from harness import game as g

DAY = "2038-02-01"
YESTERDAY = "2038-01-31"


class After2038(g.DataDirTest):
    def test_a_round_on_a_day_after_2038_with_the_day_change(self):
        evening = g.seconds(YESTERDAY + " 20:00:00")
        self.assertGreater(evening, 2 ** 31)
        self.write("GORBLY.DAT", g.encode_game(evening))
        self.write("GORBLYS.DAT", g.encode_player("Far Out", "Far Out", last_played=evening, gloobies=500,
                                                  counters=(3, 1, 1, 2, 4, 1)))
        when = DAY + " 12:00:00"
        term = g.start(self.data, "Far Out", when=when)
        self.terms.append(term)
        c = g.Player(term)
        c.to_main_menu()
        self.assertIn("maintenance", c.seen)
        self.assertIn("debug", c.seen)  # the first login of the day
        self.assertNotIn("Your time has expired here!", c.text())
        c.command("3")  # the odd job, once a day: open again on the new day
        holding = c.status_gloobies()
        self.assertEqual(c.quit(), (0, holding))
        players = g.read_players(self.path("GORBLYS.DAT"))
        self.assertEqual(len(players), 1)
        self.assertEqual(players[0]["Counters"], [0, 0, 1, 0, 0, 0])
        self.assertEqual(players[0]["Gloobies"], holding)
        self.assertGreaterEqual(players[0]["LastPlayed"], g.seconds(when))
        self.assertLess(players[0]["LastPlayed"], g.seconds(when) + 120)
        game = g.decode_game(self.read("GORBLY.DAT"))
        self.assertEqual(game["LastStart"] // 86400, g.seconds(when) // 86400)
        self.assertEqual(game["Created"], evening)

    def test_the_next_start_on_the_same_day_runs_no_maintenance(self):
        morning = g.seconds(DAY + " 08:00:00")
        self.write("GORBLY.DAT", g.encode_game(morning))
        self.write("GORBLYS.DAT", g.encode_player("Far Out", "Far Out", last_played=morning, gloobies=500,
                                                  counters=(3, 1, 1, 2, 4, 1)))
        term = g.start(self.data, "Far Out", when=DAY + " 12:00:00")
        self.terms.append(term)
        c = g.Player(term)
        c.to_main_menu()
        self.assertNotIn("maintenance", c.seen)
        self.assertNotIn("debug", c.seen)
        code, _ = c.quit()
        self.assertEqual(code, 0)
        self.assertEqual(g.read_players(self.path("GORBLYS.DAT"))[0]["Counters"], [3, 1, 1, 2, 4, 1])


if __name__ == "__main__":
    unittest.main()
