"""One writer per drop-file layout the tests hand the door: DOOR.SYS and DORINFO1.DEF from the
fixtures with the lines a test needs changed, DOOR32.SYS as the hosts of today write it."""
import os

from .terminal import FIXTURES

DROPFILES = os.path.join(FIXTURES, "dropfiles")

# DOOR.SYS lines (0-based) a test may change.
_DOOR_SYS_LINES = {"line1": 0, "baud": 1, "node": 3, "user": 9, "level": 14, "calls": 15, "seconds": 17, "minutes": 18,
                   "alias": 35}
# The lines of the short DOOR.SYS (the first layout, up to the graphics line).
_DOOR_SYS_SHORT = 20


def _fixture_lines(name):
    with open(os.path.join(DROPFILES, name), "rb") as f:
        return f.read().split(b"\r\n")


def _write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def door_sys_bytes(line_end=b"\r\n", dashed_dates=False, short=False, **lines):
    """The fixture DOOR.SYS (John Smith, alias Johnny, on COM1 of node 3, ANSI, 2700 seconds and
    45 minutes left) with the lines named in lines replaced (line1, baud, node, user, level,
    calls, seconds, minutes, alias; None keeps a line), its lines ended by line_end, its dates
    with "-" when asked; short: only the short layout's 20 lines, each ended."""
    found = _fixture_lines("DOOR.SYS")
    if short:
        found = found[:_DOOR_SYS_SHORT] + [b""]
    for key, value in lines.items():
        if value is not None:
            found[_DOOR_SYS_LINES[key]] = value if isinstance(value, bytes) else str(value).encode()
    if dashed_dates:
        found = [line.replace(b"/", b"-") if line.count(b"/") == 2 else line for line in found]
    return line_end.join(found)


def door_sys(directory, line1="COM1:", seconds=None, minutes=None, name="DOOR.SYS", **how):
    """Writes door_sys_bytes (line1 the port line) as name in directory; returns its path."""
    return _write(os.path.join(directory, name), door_sys_bytes(line1=line1, seconds=seconds, minutes=minutes, **how))


def node_door_sys(directory, node, user, alias):
    """A DOOR.SYS for one caller on node, written into the node's own folder."""
    return door_sys(os.path.join(directory, "node%d" % node), node=node, user=user, alias=alias)


def lf_door_sys(directory, line1="COM1:", **time_left):
    """DOOR.SYS as Synchronet writes it: line ends LF only."""
    return door_sys(directory, line1, line_end=b"\n", **time_left)


def magicka_door_sys(node_dir, seconds, minutes):
    """DOOR.SYS as Magicka writes it into a node's directory: every date with dashes."""
    return door_sys(node_dir, seconds=seconds, minutes=minutes, name="door.sys", dashed_dates=True)


def dorinfo(directory, emulation, port="COM1"):
    """A DORINFO1.DEF for John Smith with the given emulation (0 plain, 1 ANSI, 2 AVATAR)."""
    lines = _fixture_lines("DORINFO1.DEF")
    lines[3] = port.encode()
    lines[9] = str(emulation).encode()
    return _write(os.path.join(directory, "DORINFO1.DEF"), b"\r\n".join(lines))


def door32_sys(directory, comm_type, handle, emulation=1, name="DOOR32.SYS", host="synchronet"):
    """A DOOR32.SYS: from Synchronet, Jane Caller (alias Janey) with 45 minutes on node 2, CR LF
    ends; from ENiGMA (host="enigma"), John Smith with 45 minutes on node 1, LF ends."""
    if host == "enigma":
        lines, end = ["38400", "ENiGMA BBS", "1", "John Smith", "John Smith", "50", "45", str(emulation), "1"], b"\n"
    else:
        lines = ["115200", "Synchronet 3.19", "5", "Jane Caller", "Janey", "50", "45", str(emulation), "2"]
        end = b"\r\n"
    lines = [str(comm_type), str(handle)] + lines
    return _write(os.path.join(directory, name), b"".join(line.encode() + end for line in lines))
