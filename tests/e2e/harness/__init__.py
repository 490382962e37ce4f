"""The one harness of the end-to-end tests and of the tools that drive the real binary
(tools/bench.py, tools/netfs_soak.py): the caller (terminal.py, caller.py), the sysop's
terminal (sysop.py), a host's start (host.py), the drop files (dropfiles.py), the data files,
the clock and a caller's way through the game (game.py)."""
from . import game
from .caller import FKEY_SEQUENCES, Caller, PtyLine, end_door, hang_up, line_pair, tcp_pair
from .dropfiles import (door32_sys, door_sys, door_sys_bytes, dorinfo, lf_door_sys, magicka_door_sys,
                        node_door_sys)
from .host import HOST_FORMS, PtyHost, start_on_host_pty
from .proc import (children, gone, holds_lock, parent_of, pty_input_pending, sleeps_for_input, tcp_input_pending,
                   tcp_receive_queue, tcp_send_queue, wait_children, wait_exit_timed, wait_until,
                   wait_until_read, waits_for_lock, wchan)
from .sysop import STATUS_LABELS, Pane, SysopTerminal, sysop_pane
from .terminal import (FIXTURES, GORBLY, AnsiBbsScreen, Screen, Terminal, base_env, door_env,
                       screen_text, sysop_lines, temp_dir)

__all__ = [
    "game", "FKEY_SEQUENCES", "Caller", "PtyLine", "end_door", "hang_up", "line_pair", "tcp_pair", "door32_sys",
    "door_sys", "door_sys_bytes", "dorinfo", "lf_door_sys", "magicka_door_sys", "node_door_sys", "HOST_FORMS",
    "PtyHost", "start_on_host_pty", "children", "gone", "parent_of", "pty_input_pending", "sleeps_for_input",
    "tcp_input_pending", "tcp_receive_queue", "tcp_send_queue", "wait_children", "wait_exit_timed", "wait_until",
    "wait_until_read", "waits_for_lock", "wchan", "holds_lock", "STATUS_LABELS", "Pane", "SysopTerminal",
    "sysop_pane", "FIXTURES", "GORBLY", "AnsiBbsScreen", "Screen", "Terminal", "base_env", "door_env",
    "screen_text", "sysop_lines", "temp_dir",
]
