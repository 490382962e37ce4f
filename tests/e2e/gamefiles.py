"""Kept for test_install.py, which still imports the game part of the harness by this name."""
from harness.game import *  # noqa: F401,F403
from harness.game import Player as Caller  # noqa: F401
