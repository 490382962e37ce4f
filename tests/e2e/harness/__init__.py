"""The one harness of the end-to-end tests and of the tools that drive the real binary
(tools/bench.py, tools/netfs_soak.py): the caller (terminal.py, caller.py), the sysop's
terminal (sysop.py), a host's start (host.py), the drop files (dropfiles.py), the data files,
the clock and a caller's way through the game (game.py)."""
from . import game  # noqa: F401
from .caller import FKEY_SEQUENCES, Caller, PtyLine, end_door, hang_up, line_pair, tcp_pair  # noqa: F401
from .dropfiles import (door32_sys, door_sys, door_sys_bytes, dorinfo, lf_door_sys, magicka_door_sys,  # noqa: F401
                        node_door_sys)
from .host import HOST_FORMS, PtyHost, start_on_host_pty  # noqa: F401
from .proc import (children, gone, parent_of, pty_input_pending, sleeps_for_input, tcp_input_pending,  # noqa: F401
                   tcp_receive_queue, wait_children, wait_exit_timed, wait_until,
                   wait_until_read, waits_for_lock)
from .sysop import STATUS_LABELS, Pane, SysopTerminal, sysop_pane  # noqa: F401
from .terminal import (FIXTURES, GORBLY, AnsiBbsScreen, Screen, Terminal, base_env, door_env,  # noqa: F401
                       screen_text, sysop_lines, temp_dir)
