"""The door as a sysop installs and runs it: --version and --help, cmake --install into a
staging root, the Debian package (a BBS user in its group plays, a user outside it is told why
the door cannot start, an upgrade over a running node, removal and purge keep the players), a
group-shared player file that keeps its mode and group through every rewrite, the sysop tools on
a folder they may only read, a link planted at ERROR.LOG, and ./gorbly.sh with the tests off
keeping its players outside the build tree.

Tests that make users, groups or install a package need root and skip saying so otherwise; each
removes what it made, so a second run on the same machine passes."""
import fcntl
import grp
import os
import pwd
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from harness import game as g
from harness import GORBLY, Terminal, sysop_lines, temp_dir

SRC = os.path.abspath(os.environ.get("GORBLY_SRC", os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD = os.path.dirname(os.path.abspath(GORBLY))
ROOT = os.geteuid() == 0
SANITIZED = os.environ.get("GORBLY_SANITIZED") == "1"
NEEDS_ROOT = "needs root: it makes users and a group (CI runs as root)"
# The package and the script build a program of their own; the plain build's run covers them.
OWN_BUILD = "builds a program of its own without sanitizers; the plain build's run covers it"
DATA = "/var/games/gorbly"


def project_version():
    with open(os.path.join(SRC, "CMakeLists.txt")) as f:
        return re.search(r"project\(gorbly VERSION ([0-9.]+)", f.read()).group(1)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, timeout=kw.pop("timeout", 600), **kw)


def checked(argv, **kw):
    done = run(argv, **kw)
    assert done.returncode == 0, "%s failed (%d):\n%s%s" % (argv, done.returncode, done.stdout.decode(),
                                                              done.stderr.decode())
    return done.stdout.decode() + done.stderr.decode()


def private_copy_of_the_program():
    """The program in a folder of its own that every user may enter: its folder is where a
    missing data folder's ERROR.LOG would land."""
    folder = tempfile.mkdtemp(prefix="gorbly-e2e-prog-")
    os.chmod(folder, 0o755)
    shutil.copy2(GORBLY, folder)
    return folder, os.path.join(folder, "gorbly")


class Accounts:
    """Users and a group made for one test, removed with it."""

    def __init__(self, test):
        self.users, self.groups = [], []
        test.addCleanup(self.remove)

    def group(self, name):
        if not self.exists(grp.getgrnam, name):
            checked(["groupadd", name])
            self.groups.append(name)
        return grp.getgrnam(name).gr_gid

    def user(self, name, group):
        checked(["useradd", "-M", "-N", "-g", group, "-s", "/usr/sbin/nologin", "-d", "/nonexistent", name])
        self.users.append(name)
        return pwd.getpwnam(name).pw_uid

    def remove(self):
        for name in self.users:
            run(["userdel", name])
        for name in self.groups:
            run(["groupdel", name])

    @staticmethod
    def exists(look_up, name):
        try:
            look_up(name)
            return True
        except KeyError:
            return False


def as_user(user, group, program, args, env=None, err=None):
    """The program on its own terminal as that user, with the user's groups; stderr to the file
    err when given (a host's log), else to the terminal."""
    become = ["/usr/bin/setpriv", "--reuid=" + user, "--regid=" + group, "--init-groups"]
    env = dict(env or {}, HOME="/nonexistent")
    if err is None:
        return Terminal(become[1:] + [program] + list(args), env=env, program=become[0])
    return Terminal(["-c", 'exec 2>"$0"; exec "$@"', err] + become + [program] + list(args), env=env,
                    program="/bin/sh")


def play_a_round(term, name):
    caller = g.Player(term)
    caller.to_main_menu()
    return caller.quit()[0]


def local_args(name, data=None):
    return ["/L", "/V=10", "/U=" + name, "/A=" + name] + (["/DATA=" + data] if data else [])


def mode_and_group(path):
    st = os.stat(path)
    return stat.S_IMODE(st.st_mode), st.st_gid


class VersionAndHelp(unittest.TestCase):
    def test_each_answers_on_stdout_with_exit_code_zero(self):
        version = project_version()
        cases = [
            ("--version", ["gorbly " + version]),
            ("--help", ["gorbly " + version, "/F=path    DOOR.SYS", "/LIST", "/SCORES=path", "/DELETE=handle",
                        "/RESET [/YES]", "GORBLY_FOSSIL", "GORBLY_SCORES",
                        "A relative path of /SCORES= and of GORBLY_SCORES counts from the data folder."]),
        ]
        for switch, shown in cases:
            with self.subTest(switch):
                done = run([GORBLY, switch], stdin=subprocess.DEVNULL, timeout=20)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, b"")
                out = done.stdout.decode()
                for text in shown:
                    self.assertIn(text, out)
        self.assertEqual(run([GORBLY, "--version"], timeout=20).stdout.decode(), "gorbly %s\n" % version)

    def test_other_spellings_stay_unknown_parameters(self):
        for word in ("--HELP", "--versions", "-help"):
            with self.subTest(word):
                done = run([GORBLY, word], stdin=subprocess.DEVNULL, timeout=20)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode().splitlines()[0],
                                 sysop_lines(None, "Unknown parameter #1 (%s)!" % word)[0])


class StagedInstall(unittest.TestCase):
    def test_cmake_install_puts_each_file_where_linux_software_has_it(self):
        root = temp_dir()
        self.addCleanup(shutil.rmtree, root, True)
        checked(["cmake", "--install", BUILD, "--prefix", root])
        for path in ("games/gorbly", "share/man/man6/gorbly.6", "share/doc/gorbly/README.md",
                     "share/doc/gorbly/LICENSE", "share/doc/gorbly/CHANGELOG.md"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        installed = os.path.join(root, "games", "gorbly")
        self.assertTrue(os.access(installed, os.X_OK))
        self.assertEqual(run([installed, "--version"], timeout=20).stdout.decode(), "gorbly %s\n" % project_version())
        with open(os.path.join(root, "share/man/man6/gorbly.6")) as f:
            page = f.read()
        self.assertIn('.TH GORBLY 6 "2026" "gorbly %s"' % project_version(), page)
        if shutil.which("man"):
            shown = checked(["man", "-l", "-P", "cat", os.path.join(root, "share/man/man6/gorbly.6")],
                            env=dict(os.environ, MANWIDTH="80"))
            for heading in ("SYSOP TOOLS", "ENVIRONMENT", "FILES", "EXIT STATUS"):
                self.assertIn(heading, shown)


class SysopToolsOnAFolderTheyMayOnlyRead(unittest.TestCase):
    def setUp(self):
        self.folder, self.program = private_copy_of_the_program()
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.data = os.path.join(self.folder, "data")
        os.mkdir(self.data)
        with open(os.path.join(self.data, "GORBLYS.DAT"), "wb") as f:
            f.write(g.encode_player("Smithy", "John Smith", gloobies=77) + g.encode_player("Reader", "Rita", gloobies=5))
        os.chmod(os.path.join(self.data, "GORBLYS.DAT"), 0o444)
        os.chmod(self.data, 0o555)
        self.addCleanup(os.chmod, self.data, 0o755)

    def tool(self, *args):
        # Root may write anything: the tool runs as nobody, who may only read here.
        become = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if ROOT else []
        return run(become + [self.program] + list(args), stdin=subprocess.DEVNULL, timeout=60,
                   env=dict(os.environ, LANG="C", LC_ALL="", LC_CTYPE=""), cwd="/")

    def test_list_and_scores_read_the_players(self):
        listed = self.tool("/LIST", "/DATA=" + self.data)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stderr, b"")
        out = listed.stdout.decode("cp437")
        self.assertLess(out.index("Smithy"), out.index("Reader"))
        bulletins = tempfile.mkdtemp(prefix="gorbly-e2e-scores-")
        self.addCleanup(shutil.rmtree, bulletins, True)
        os.chmod(bulletins, 0o777)
        scores = self.tool("/SCORES=" + os.path.join(bulletins, "top.txt"), "/DATA=" + self.data)
        self.assertEqual(scores.returncode, 0, scores.stderr)
        with open(os.path.join(bulletins, "top.txt"), "rb") as f:
            self.assertIn(b"Smithy", f.read())

    def test_a_data_folder_that_is_not_there_is_exit_one_with_its_path_and_no_error_log(self):
        gone = os.path.join(self.folder, "gone")
        for switch in ("/LIST", "/SCORES=top.txt", "/DELETE=Smithy", "/RESET"):
            with self.subTest(switch):
                done = self.tool(switch, "/DATA=" + gone)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode().splitlines(),
                                 sysop_lines(None, "cannot enter the folder %s: No such file or directory" % gone))
                self.assertEqual(sorted(os.listdir(self.folder)), ["data", "gorbly"])

    def test_a_relative_scores_path_counts_from_the_data_folder_and_an_error_names_it_whole(self):
        done = self.tool("/SCORES=no-such-dir/top.txt", "/DATA=" + self.data)
        self.assertEqual(done.returncode, 1)
        self.assertIn("score bulletin %s/no-such-dir/top.txt not written" % self.data, done.stderr.decode())


class PlantedLinkAtTheErrorLog(unittest.TestCase):
    def test_the_links_target_is_left_as_it_was(self):
        folder, program = private_copy_of_the_program()
        self.addCleanup(shutil.rmtree, folder, True)
        target = os.path.join(folder, "the-sysops-file")
        with open(target, "wb") as f:
            f.write(b"kept as it is\n")
        os.symlink(target, os.path.join(folder, "ERROR.LOG"))
        # A data folder that is not there: a run-time error, reported in the program's folder.
        gone = os.path.join(folder, "gone")
        done = run([program, "/DATA=" + gone, "/L"], stdin=subprocess.DEVNULL, timeout=20)
        self.assertEqual(done.returncode, 3)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"kept as it is\n")
        self.assertTrue(os.path.islink(os.path.join(folder, "ERROR.LOG")))
        self.assertEqual(done.stderr.decode().splitlines(), sysop_lines(
            None, "*>> System error 3 (see ERROR.LOG in GB dir) <<*",
            "cannot enter the folder %s: No such file or directory" % gone,
            "ERROR.LOG not written: cannot open ERROR.LOG in %s: Too many levels of symbolic links" % folder))


@unittest.skipUnless(ROOT, NEEDS_ROOT)
class GroupSharedPlayerFile(unittest.TestCase):
    """Two BBS users of one group run nodes on one data folder; the sysop (root) runs the tools."""

    def setUp(self):
        tag = str(os.getpid())
        self.accounts = Accounts(self)
        self.group = "gbtg" + tag
        self.gid = self.accounts.group(self.group)
        self.ann = "gbta" + tag
        self.bob = "gbtb" + tag
        self.ann_uid = self.accounts.user(self.ann, self.group)
        self.accounts.user(self.bob, self.group)
        self.folder, self.program = private_copy_of_the_program()
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.data = os.path.join(self.folder, "data")
        os.mkdir(self.data)
        os.chown(self.data, 0, self.gid)
        os.chmod(self.data, 0o2770)
        now = int(time.time())
        for name, data in (("GORBLY.DAT", g.encode_game(now - 2 * 86400)),
                           ("GORBLYS.DAT", g.encode_player("Filler", "Fill Er", last_played=now - 86400))):
            path = os.path.join(self.data, name)
            with open(path, "wb") as f:
                f.write(data)
            os.chown(path, 0, self.gid)
            os.chmod(path, 0o660)

    def node(self, user, name):
        term = as_user(user, self.group, self.program, local_args(name, self.data))
        self.addCleanup(term.kill_quietly)
        return play_a_round(term, name)

    def tool(self, *args):
        return run([self.program] + list(args) + ["/DATA=" + self.data], stdin=subprocess.DEVNULL, timeout=120)

    def test_mode_and_group_survive_maintenance_delete_and_reset_and_the_other_user_plays(self):
        players = os.path.join(self.data, "GORBLYS.DAT")
        # Ann's node runs the day's maintenance, which rewrites the player file as a new file.
        before = os.stat(players).st_ino
        self.assertEqual(self.node(self.ann, "Ann Node"), 0)
        self.assertNotEqual(os.stat(players).st_ino, before)
        self.assertEqual(mode_and_group(players), (0o660, self.gid))
        self.assertIn("Ann Node", [p["Handle"] for p in g.read_players(players)])
        steps = [("/DELETE=Filler",), ("/RESET", "/YES")]
        for step in steps:
            with self.subTest(step):
                before = os.stat(players).st_ino
                done = self.tool(*step)
                self.assertNotEqual(os.stat(players).st_ino, before)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(mode_and_group(players), (0o660, self.gid))
                # Root keeps the file's owner too.
                self.assertEqual(os.stat(players).st_uid, self.ann_uid)
        self.assertEqual(g.read_players(players), [])
        # Bob's node opens the file Ann's and root's rewrites left, and saves into it.
        self.assertEqual(self.node(self.bob, "Bob Node"), 0)
        self.assertEqual([p["Handle"] for p in g.read_players(players)], ["Bob Node"])


def lock_the_package_tests(test):
    """One package test on the machine at a time: they share dpkg, /var/games/gorbly and the
    group gorbly with any other run of this suite."""
    lock = open(os.path.join(tempfile.gettempdir(), "gorbly-package-test.lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    test.addCleanup(lock.close)


@unittest.skipUnless(ROOT, NEEDS_ROOT)
@unittest.skipIf(SANITIZED, OWN_BUILD)
@unittest.skipUnless(shutil.which("dpkg"), "needs dpkg")
class DebianPackage(unittest.TestCase):
    def setUp(self):
        lock_the_package_tests(self)
        if run(["dpkg-query", "-W", "-f=${Status}", "gorbly"]).stdout.decode().startswith("install ok"):
            self.skipTest("a gorbly package is installed on this machine; the test would replace it")
        if os.path.exists(DATA):
            self.skipTest(DATA + " exists on this machine; the test would change it")
        self.addCleanup(self.remove_everything)
        self.accounts = Accounts(self)
        build = tempfile.mkdtemp(prefix="gorbly-e2e-package-")
        self.addCleanup(shutil.rmtree, build, True)
        made = run([os.path.join(SRC, "tools", "package.sh"), build], cwd=SRC,
                   env=dict(os.environ, JOBS=os.environ.get("JOBS", "8")), timeout=900)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        self.deb = made.stdout.decode().strip()
        self.assertTrue(self.deb.endswith(".deb") and os.path.isfile(self.deb), made.stdout)

    def remove_everything(self):
        run(["dpkg", "--purge", "gorbly"])
        shutil.rmtree(DATA, ignore_errors=True)
        if Accounts.exists(grp.getgrnam, "gorbly"):
            run(["groupdel", "gorbly"])

    def test_install_play_upgrade_under_a_running_node_remove_and_purge(self):
        info = checked(["dpkg-deb", "-f", self.deb, "Depends"])
        self.assertIn("libc6", info)
        said = checked(["dpkg", "-i", self.deb])
        self.assertIn("usermod -aG gorbly", said)
        st = os.stat(DATA)
        self.assertEqual((stat.S_IMODE(st.st_mode), grp.getgrgid(st.st_gid).gr_name), (0o2775, "gorbly"))
        tag = str(os.getpid())
        outsider = "gbto" + tag
        bbs = "gbtu" + tag
        self.accounts.group("gbtog" + tag)
        self.accounts.user(outsider, "gbtog" + tag)
        self.accounts.user(bbs, "gorbly")

        # A user outside the group: the door cannot make its files, and says which and why.
        log = os.path.join(tempfile.mkdtemp(prefix="gorbly-e2e-log-"), "stderr")
        self.addCleanup(shutil.rmtree, os.path.dirname(log), True)
        os.chmod(os.path.dirname(log), 0o777)
        term = as_user(outsider, "gbtog" + tag, "/usr/games/gorbly", local_args("Outsider"), err=log)
        self.addCleanup(term.kill_quietly)
        self.assertEqual(term.wait_exit(30), 5)
        with open(log) as f:
            told = f.read().splitlines()
        self.assertIn(sysop_lines(0, "cannot create GORBLY.DAT in %s: Permission denied" % DATA)[0], told)
        self.assertEqual(os.listdir(DATA), [])

        # A BBS user in the group plays with the installed program; the players land in the data folder.
        self.assertEqual(play_a_round(as_user(bbs, "gorbly", "/usr/games/gorbly", local_args("Group Member")),
                                      "Group Member"), 0)
        self.assertEqual([p["Handle"] for p in g.read_players(os.path.join(DATA, "GORBLYS.DAT"))], ["Group Member"])
        # Made with the group's name and for the whole group, whatever the node's umask.
        for name in ("GORBLY.DAT", "GORBLYS.DAT"):
            self.assertEqual(grp.getgrgid(os.stat(os.path.join(DATA, name)).st_gid).gr_name, "gorbly")
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(DATA, name)).st_mode) & 0o060, 0o060)
        self.assertFalse([n for n in os.listdir("/usr/games") if n.upper().startswith("GORBLY.")])

        # An upgrade while a node plays: the program is replaced by a rename, the node goes on.
        term = as_user(bbs, "gorbly", "/usr/games/gorbly", local_args("Group Member"))
        self.addCleanup(term.kill_quietly)
        caller = g.Player(term)
        caller.to_main_menu()
        checked(["dpkg", "-i", self.deb])
        self.assertEqual(caller.quit()[0], 0)

        removed = checked(["dpkg", "-r", "gorbly"])
        self.assertIn("the players in %s are kept" % DATA, removed)
        self.assertFalse(os.path.exists("/usr/games/gorbly"))
        self.assertEqual(len(g.read_players(os.path.join(DATA, "GORBLYS.DAT"))), 1)
        purged = checked(["dpkg", "--purge", "gorbly"])
        self.assertIn("purge keeps the players", purged)
        self.assertEqual(len(g.read_players(os.path.join(DATA, "GORBLYS.DAT"))), 1)

        # With no players left, a purge takes the folder and the group away and says so.
        shutil.rmtree(DATA)
        checked(["dpkg", "-i", self.deb])
        self.accounts.users.remove(bbs)
        checked(["userdel", bbs])
        purged = checked(["dpkg", "--purge", "gorbly"])
        self.assertIn("held no files: removed it and the group gorbly", purged)
        self.assertFalse(os.path.exists(DATA))
        self.assertFalse(Accounts.exists(grp.getgrnam, "gorbly"))


@unittest.skipIf(SANITIZED, OWN_BUILD)
class PlayScript(unittest.TestCase):
    """./gorbly.sh in a copy of the tree, the tests switched off: it builds, plays locally, and
    the players stay in the user's data folder when the build tree goes."""

    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="gorbly-e2e-tree-")
        self.addCleanup(shutil.rmtree, self.tree, True)
        shutil.copytree(SRC, self.tree, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("build*", ".git", "__pycache__"))
        self.home = tempfile.mkdtemp(prefix="gorbly-e2e-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def play(self):
        env = {"HOME": self.home, "GORBLY_TESTS": "OFF", "JOBS": os.environ.get("JOBS", "8")}
        term = Terminal([os.path.join(self.tree, "gorbly.sh")] + local_args("Script Player"), env=env,
                        program="/bin/bash")
        self.addCleanup(term.kill_quietly)
        caller = g.Player(term, timeout=900)
        caller.to_main_menu()
        caller.timeout = 60
        code = caller.quit()[0]
        return code, term.raw.decode("utf-8", "replace")

    def test_it_builds_without_the_tests_and_its_players_survive_a_clean_build(self):
        if "XDG_DATA_HOME" in os.environ:
            self.skipTest("XDG_DATA_HOME is set; the test checks the folder used without it")
        data = os.path.join(self.home, ".local", "share", "gorbly")
        code, shown = self.play()
        self.assertEqual(code, 0)
        self.assertIn("gorbly: local play keeps its players in " + data, shown)
        with open(os.path.join(self.tree, "build", "CMakeCache.txt")) as f:
            self.assertIn("GORBLY_TESTS:BOOL=OFF", f.read())
        self.assertFalse(os.path.exists(os.path.join(self.tree, "build", "unit_tests")))
        self.assertEqual([p["Handle"] for p in g.read_players(os.path.join(data, "GORBLYS.DAT"))], ["Script Player"])
        self.assertFalse(os.path.exists(os.path.join(self.tree, "build", "GORBLYS.DAT")))

        shutil.rmtree(os.path.join(self.tree, "build"))
        code, shown = self.play()
        self.assertEqual(code, 0)
        self.assertNotIn("local play keeps its players", shown)
        # The same player came back: one record, not a new one.
        self.assertEqual([p["Handle"] for p in g.read_players(os.path.join(data, "GORBLYS.DAT"))], ["Script Player"])


if __name__ == "__main__":
    unittest.main()
