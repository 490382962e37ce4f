"""The layer check on a copy of the tree: passing as the tree is, failing on each kind of
include it exists to catch."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SRC = os.environ.get("GORBLY_SRC", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FOLDERS = ["platform", "util", "door", "services", "game", "tools"]


def plant(tree, path, line):
    """Puts one include line at the top of a file of the copied tree."""
    full = os.path.join(tree, path)
    with open(full, encoding="utf-8") as f:
        text = f.read()
    with open(full, "w", encoding="utf-8") as f:
        f.write(line + "\n" + text)


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="gorbly-layers-")
        self.addCleanup(shutil.rmtree, self.tree, True)
        for folder in FOLDERS:
            shutil.copytree(os.path.join(SRC, folder), os.path.join(self.tree, folder))

    def run_check(self):
        return subprocess.run([sys.executable, "tools/check_layers.py"], cwd=self.tree,
                              capture_output=True, text=True, timeout=60)

    def test_the_tree_as_it_is_passes(self):
        done = self.run_check()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")

    def test_each_wrong_include_fails_naming_the_file_and_the_rule(self):
        cases = [
            ("platform/clock.cpp", '#include "game/game.h"', "platform/clock.cpp:1: includes game/game.h, a layer above"),
            ("util/text.cpp", '#include "door/core/door.h"', "util/text.cpp:1: includes door/core/door.h, a layer above"),
            ("services/status.cpp", '#include "game/game.h"', "services/status.cpp:1: includes game/game.h, a layer above"),
            ("door/core/door.h", '#include "services/status.h"', "door/core/door.h:1: includes services/status.h, a layer above"),
            ("door/dropfile/lines.cpp", '#include "door/sysop/shell.h"',
             "door/dropfile/lines.cpp:1: includes door/sysop/shell.h, against the door direction"),
            ("door/term/output.cpp", '#include "door/sysop/chat.h"',
             "door/term/output.cpp:1: includes door/sysop/chat.h, against the door direction"),
            ("door/core/input.cpp", '#include "door/serial/com.h"',
             "door/core/input.cpp:1: includes door/serial/com.h, against the door direction"),
            ("door/core/timelimit.cpp", '#include "door/term/output.h"',
             "door/core/timelimit.cpp:1: includes door/term/output.h, against the door direction"),
            ("door/core/input.cpp", '#include "door/dropfile/doorinfo.h"',
             "door/core/input.cpp:1: includes door/dropfile/doorinfo.h, against the door direction"),
        ]
        for path, line, want in cases:
            with self.subTest(path=path, line=line):
                self.setUp()
                plant(self.tree, path, line)
                done = self.run_check()
                self.assertEqual(done.returncode, 1)
                self.assertIn("check_layers: " + want, done.stderr)

    def test_a_folder_cycle_is_named(self):
        # door/sysop includes door/term already; the way back closes a loop.
        plant(self.tree, "door/term/output.cpp", '#include "door/sysop/chat.h"')
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"check_layers: folder cycle: door/(sysop|term) -> .*door/(sysop|term)\n")

    def test_a_file_cycle_inside_a_folder_is_named(self):
        # The console includes its screen model; the way back closes a loop of two units.
        plant(self.tree, "platform/console_screen.cpp", '#include "platform/console.h"')
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr,
                         r"check_layers: file cycle: platform/console(_screen)? -> .*platform/console(_screen)?\n")
        self.assertNotIn("folder cycle", done.stderr)

    def test_includes_down_the_layers_pass(self):
        for path, line in [("game/menu.cpp", '#include "platform/clock.h"'),
                           ("door/sysop/chat.cpp", '#include "door/core/door.h"'),
                           ("services/status.cpp", '#include "util/text.h"')]:
            with self.subTest(path=path):
                self.setUp()
                plant(self.tree, path, line)
                done = self.run_check()
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_arguments_are_refused(self):
        done = subprocess.run([sys.executable, "tools/check_layers.py", "game"], cwd=self.tree,
                              capture_output=True, text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("usage", done.stderr)


if __name__ == "__main__":
    unittest.main()
