"""The game's data files as bytes, the clock and the data folder of a run, and the common moves
of a caller through the real binary."""
import calendar
import glob
import os
import re
import shutil
import struct
import time
import unittest

from . import terminal
from .proc import pty_input_pending, sleeps_for_input
from .terminal import GORBLY, Terminal, temp_dir  # noqa: F401  (GORBLY: the binary, for the tests)

GAME_SIZE = 111
PLAYER_SIZE = 268
TITLE_PROMPT = "* Press ENTER to continue *"
ADULTS_QUESTION = "Do you still wish to continue [No]?"
MAINTENANCE_NOTICE = "Running the daily maintenance"
LOCK_OPTION_2 = "2) Leave now and come back later"
DEBUG_THINGY = "Hello, this is a debug thingy."
PAUSES = ("SPaNK aNY KeY", "SLaP a KeY...")
# What the sysop's F1 says to the caller; it must never come from a caller's keys.
SYSOP_FAREWELL = "yanked you out"

_FAKETIME_LIBS = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))


def seconds(when):
    """Seconds since 1970 of 'YYYY-MM-DD hh:mm:ss' (the tests run the program with TZ=UTC)."""
    return calendar.timegm(time.strptime(when, "%Y-%m-%d %H:%M:%S"))


def clock_env(when=None):
    """The environment of a run: UTC, and with when the date of Debian's faketime starting
    at that moment and running on (what `faketime '<when>' gorbly` does, but without the
    wrapper process in between, so the pid is the program's own)."""
    env = {"TZ": "UTC"}
    if when:
        if not _FAKETIME_LIBS:
            raise RuntimeError("libfaketime is missing; tools/setup.sh installs faketime")
        # Only the date is faked: the monotonic clock, which every wait and time-out of the
        # door runs on, stays the real one, so time-outs are measured on the real clock.
        env.update({"LD_PRELOAD": _FAKETIME_LIBS[0], "FAKETIME": "@" + when, "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
    return env


def decode_text(record, offset, capacity):
    n = min(record[offset], capacity)
    return record[offset + 1:offset + 1 + n].decode("cp437")


def decode_game(data):
    """The fields of the 111-byte game record."""
    assert len(data) == GAME_SIZE, len(data)
    return {
        "Signature": data[0:9],
        "Word9": struct.unpack_from("<h", data, 9)[0],
        "Word11": struct.unpack_from("<h", data, 11)[0],
        "Unused13": data[13:17],
        "Created": struct.unpack_from("<I", data, 17)[0],
        "LastStart": struct.unpack_from("<I", data, 21)[0],
        "Word25": struct.unpack_from("<h", data, 25)[0],
        "Unused27": data[27:111],
    }


def encode_game(last_start, created=None):
    """A game record as the program writes it, last started at last_start."""
    data = bytearray(GAME_SIZE)
    data[0:9] = b"GORBLY\x1a\x00\x00"
    struct.pack_into("<hh", data, 9, 80, 1)
    # Moments are unsigned 32-bit seconds.
    struct.pack_into("<II", data, 17, last_start if created is None else created, last_start)
    struct.pack_into("<h", data, 25, 60)
    return bytes(data)


def decode_player(record):
    """The fields of one 268-byte player record."""
    assert len(record) == PLAYER_SIZE, len(record)
    return {
        "Handle": decode_text(record, 0, 40),
        "BbsUserName": decode_text(record, 41, 40),
        "BbsAlias": decode_text(record, 82, 40),
        "LastPlayed": struct.unpack_from("<I", record, 123)[0],
        "Unused127": record[127:129],
        "Gloobies": struct.unpack_from("<i", record, 129)[0],
        "Counters": list(record[133:139]),
        "Unused139": record[139:268],
    }


def _text(value, capacity=40):
    raw = value.encode("cp437")[:capacity]
    return bytes([len(raw)]) + raw + bytes(capacity - len(raw))


def encode_player(handle, user, alias=None, last_played=0, gloobies=0, counters=(0,) * 6):
    """A player record as the program writes it."""
    record = bytearray(PLAYER_SIZE)
    record[0:41] = _text(handle)
    record[41:82] = _text(user)
    record[82:123] = _text(user if alias is None else alias)
    struct.pack_into("<I", record, 123, last_played)
    struct.pack_into("<i", record, 129, gloobies)
    record[133:139] = bytes(counters)
    return bytes(record)


def read_players(path):
    """Every whole record of a player file, decoded, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % PLAYER_SIZE == 0, "player file of %d bytes" % len(data)
    return [decode_player(data[i:i + PLAYER_SIZE]) for i in range(0, len(data), PLAYER_SIZE)]


def start(data_dir, user, alias=None, when=None, program=None, cwd=None, gated=False):
    """One local caller: /L with an access level, so the local login is skipped, and the
    caller's user name and alias (the user name unless given) on the command line. A gated
    caller's program starts only when a line end is sent to its terminal (a shell reads the
    line, then becomes the program under the same pid)."""
    args = ["/L", "/V=10", "/U=" + user, "/A=" + (alias or user), "/DATA=" + data_dir]
    if gated:
        return Terminal(["-c", 'read go; exec "$@"', "sh", program or terminal.GORBLY] + args, cwd=cwd,
                        env=clock_env(when), program="/bin/sh")
    return Terminal(args, cwd=cwd, env=clock_env(when), program=program)


class Player:
    """Drives one caller's terminal (a Terminal or a Caller) through the game: waits for what
    the program shows and answers it."""

    def __init__(self, term, timeout=60):
        self.term = term
        self.timeout = timeout
        self.seen = set()
        self.seen_at = {}  # what the way to the main menu met: the moment it was first seen

    def saw(self, what):
        self.seen.add(what)
        self.seen_at.setdefault(what, time.monotonic())

    def text(self):
        return self.term.text()

    def cursor_line(self):
        s = self.term.screen
        return s.display[s.cursor.y].rstrip()

    def state(self):
        s = self.term.screen
        return (self.term.text(), s.cursor.x, s.cursor.y)

    def wait(self, predicate, what, timeout=None):
        self.term.wait(predicate, what, timeout or self.timeout)

    def wait_text(self, needle, timeout=None):
        self.wait(lambda: needle in self.text(), repr(needle), timeout)

    def wait_cursor_line(self, predicate, what, timeout=None):
        self.wait(lambda: predicate(self.cursor_line()), what, timeout)

    def wait_change(self, before, timeout=None):
        self.wait(lambda: self.state() != before, "a change after the key", timeout)

    def send(self, key):
        """Sends a key and waits until the screen answers it."""
        before = self.state()
        self.term.send(key)
        self.wait(lambda: self.state() != before, "an answer to %r" % key)

    def input_pending(self):
        """The bytes sent to the program that it has not read yet."""
        return pty_input_pending(self.term.fd)

    def idle(self):
        """True while the program sleeps in its wait for input."""
        return sleeps_for_input(self.term.pid)

    def send_again_if_asked(self, key):
        """Sends a key at a prompt that may come back looking exactly the same (the pause
        after the lock wait, when another node's maintenance has begun meanwhile): waits
        until the screen answers or the program has read the key and sleeps again waiting
        for the next one, the screen unchanged. A program waiting for a lock after the key
        is not waiting for the next one: a key sent then would answer the next question."""
        before = self.state()
        self.term.send(key)
        quiet = 0
        end = time.time() + self.timeout
        while time.time() < end:
            if self.term.pump(0.1) is None or self.state() != before:
                return
            quiet = quiet + 1 if self.input_pending() == 0 and self.idle() else 0
            if quiet >= 5:
                return
        raise AssertionError("never saw an answer to %r; screen was:\n%s" % (key, self.term.text()))

    def at_main_menu(self):
        return "Fight for Gloobies!" in self.text() and self.cursor_line().startswith("Command>")

    def wait_menu(self):
        self.wait(self.at_main_menu, "the main menu")

    def at_pause(self):
        line = self.cursor_line()
        return any(p in line for p in PAUSES)

    def to_main_menu(self, new_name=None):
        """From the start to the main menu, answering whatever comes: the lock wait (waited
        out, then its pause), the adults-only question, the name (the offered alias, or
        new_name typed over it), the confirmation, the day's greeting and the title."""
        while not self.at_main_menu():
            screen = self.text()
            line = self.cursor_line()
            if LOCK_OPTION_2 in screen and line.startswith("Command>") and "-Go on, safely!" not in screen:
                self.saw("lock")
                self.wait(lambda: "-Go on, safely!" in self.text(), "the lock going")
            elif self.at_pause() and "-Go on, safely!" in screen:
                self.send_again_if_asked(" ")
            elif self.at_pause():
                self.send(" ")
            elif line.endswith(ADULTS_QUESTION):
                self.saw("adults")
                self.send("y")
            elif line.startswith("Name: ") and "are you sure" not in line:
                self.saw("name")
                self.send(("\x19" + new_name + "\r") if new_name else "\r")
            elif line.endswith(", are you sure (y/n)?"):
                self.send("y")
            elif line.endswith(DEBUG_THINGY):
                self.saw("debug")
                self.send(" ")
            elif TITLE_PROMPT in screen and "Fight for Gloobies!" not in screen:
                self.saw("title")
                self.send("\r")
            else:
                before = self.state()
                self.wait(lambda: self.state() != before or self.at_main_menu(), "the way to the main menu")
            if MAINTENANCE_NOTICE in self.text():
                self.saw("maintenance")

    def command(self, key):
        """One menu command, every pause answered with a blank and every question with n or
        the first choice, until the main menu is back."""
        self.wait(self.at_main_menu, "the main menu")
        self.send(key)
        while not self.at_main_menu():
            line = self.cursor_line()
            if self.at_pause():
                self.send(" ")
            elif line.endswith("(Q=Quit)>"):
                self.send("1")
            elif line.endswith("?") or line.endswith("(y/n)?"):
                self.send("n")
            elif line.startswith("Command>"):
                self.send("q")
            else:
                before = self.state()
                self.wait(lambda: self.state() != before or self.at_main_menu(), "the menu after " + key)

    def status_gloobies(self):
        """The Gloobies the status screen shows, less the fines the menu takes as it comes
        back: what the player holds at the main menu."""
        self.wait(self.at_main_menu, "the main menu")
        self.send("Y")
        self.wait(self.at_pause, "the status screen's pause")
        shown = int(re.search(r"Gloobies: (-?\d+)", self.text()).group(1))
        self.send(" ")
        self.wait(self.at_main_menu, "the main menu after the status")
        return shown - menu_fine(self.text())

    def quit(self):
        """Q and yes; returns the exit code and the Gloobies of the "IoSave=" line."""
        self.wait(self.at_main_menu, "the main menu")
        self.send("Q")
        self.wait_cursor_line(lambda l: l.endswith("Are you sure you wish to quit [Yes]?"), "the quit question")
        self.term.send("y")
        code = self.term.wait_exit(self.timeout)
        return code, saved_gloobies(self.term)


def menu_fine(screen):
    """The Gloobies the main menu on the screen has taken as a fine."""
    return (50 if "Gimme 50 Gloobies" in screen else 0) + (200 if "200 Gloobie fine" in screen else 0)


def saved_gloobies(term):
    """The Gloobies of the last "IoSave=0 gloo=" line the program showed."""
    found = re.findall(r"IoSave=0 gloo=(-?\d+)", term.text())
    assert found, "no IoSave=0 line; screen was:\n" + term.text()
    return int(found[-1])


def answer_adults_question(caller):
    caller.wait_for("continue [No]?")
    caller.send(b"y")


def new_player(caller, name=None):
    """At the Name: field: the offered name, or the field erased (^Y) and name typed; on to
    the main menu."""
    caller.wait_for("Name:")
    if name is None:
        caller.send(b"\r")
        caller.wait_for("are you sure (y/n)?")
    else:
        caller.send(b"\x19" + name.encode() + b"\r")
        caller.wait_for(name + ", are you sure (y/n)?")
    caller.send(b"y")
    caller.wait_for("Press ENTER to continue")
    caller.send(b"\r")
    caller.wait_for("Command>")


def play_to_main_menu(caller, name=None):
    """Plays a new caller from the adults-only question to the main menu."""
    answer_adults_question(caller)
    new_player(caller, name)


def quit_game(caller):
    """Q at the main menu, and Enter for its Yes."""
    caller.send(b"Q")
    caller.wait_for("quit [Yes]?")
    caller.send(b"\r")


def kill_quietly(term):
    """Ends a run that a failed test left behind."""
    if term is not None:
        term.kill_quietly()


class DataDirTest(unittest.TestCase):
    """A test in its own empty data directory; every program it starts is ended with it."""

    def setUp(self):
        self.data = temp_dir()
        self.terms = []

    def tearDown(self):
        for term in self.terms:
            kill_quietly(term)
        shutil.rmtree(self.data, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.data, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
