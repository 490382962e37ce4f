// Files the program makes in a folder others may write: never through a planted link, and a
// rewrite that keeps the replaced file's mode and group; a failure names file, folder and reason.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos.h"
#include "platform/dosfile.h"
#include "tests/unit/support/scratch_folder.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Runs each test inside its own scratch folder, so the relative names in the tests resolve there,
// while dir_ holds the same folder's path for the messages that must name it.
class FileCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter("gorbly-create");
    dir_ = scratch_.Dir;
    // Both are globals of the process, so what an earlier test left open or recorded as failed is
    // dropped here.
    DosFiles = DosFileState{};
    LastFileFailure = FileFailure{};
  }
  void TearDown() override {
    scratch_.Leave();
  }
  // A file that cannot be opened reads as an empty string, so comparing with known content also
  // fails when the file is gone.
  static std::string ReadFile(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testsupport::ScratchFolder scratch_;
  fs::path dir_;
};

// Tries three ways of opening a name that is really a link to an existing file. Create-new differs
// in its code because the name is already taken, whatever the link points to.
TEST_F(FileCreationTest, ALinkPlantedUnderTheNameIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    uint16_t (*open)(DosFile&);
    uint16_t expected;
  } cases[] = {
      {"append (ERROR.LOG)", DosAppend, kDosPathNotFound},
      {"create, emptying what is there", DosCreate, kDosPathNotFound},
      {"create new only", DosCreateNew, kDosFileExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("target.txt") << "the sysop's own file";
    // Removes the link itself and not its target. The link of the round before is still there, and
    // create_symlink throws on a name in use.
    fs::remove("ERROR.LOG");
    fs::create_symlink("target.txt", "ERROR.LOG");
    DosFile f;
    DosAssign(f, "ERROR.LOG");
    EXPECT_EQ(c.open(f), c.expected);
    EXPECT_FALSE(DosIsOpen(f));
    EXPECT_EQ(ReadFile("target.txt"), "the sysop's own file");
    // The refusal must also leave the link in place, not swap it for a new file.
    EXPECT_TRUE(fs::is_symlink("ERROR.LOG"));
  }
}

TEST_F(FileCreationTest, AFailureIsToldWithFileFolderAndTheSystemsReason) {
  fs::create_directory("ADIR");
  std::ofstream("target.txt") << "x";
  fs::create_symlink("target.txt", "LINK.LOG");
  // The files are assigned by relative names, but the messages are expected to give the full
  // folder.
  const std::string here = dir_.string();
  struct Case {
    const char* name;
    uint16_t (*act)();
    // The expected text is a std::string because it is built from the scratch folder at run time.
    // The calls are plain function pointers, so their lambdas capture nothing and spell out their
    // own names.
    std::string told;
  } cases[] = {
      {"create in a folder that is not there",
       [] {
         DosFile f;
         DosAssign(f, "NODIR/GORBLY.DAT");
         return DosCreateNew(f);
       },
       "cannot create GORBLY.DAT in " + here + "/NODIR: No such file or directory"},
      {"open a folder as a file",
       [] {
         DosFile f;
         DosAssign(f, "ADIR");
         return DosOpen(f, kDosOpenRead);
       },
       "cannot open ADIR in " + here + ": Is a directory"},
      {"append through a link",
       [] {
         DosFile f;
         DosAssign(f, "LINK.LOG");
         return DosAppend(f);
       },
       "cannot open LINK.LOG in " + here + ": Too many levels of symbolic links"},
      {"enter a folder that is not there", [] { return ChangeDir("/nonexistent/gorbly"); },
       "cannot enter the folder /nonexistent/gorbly: No such file or directory"},
      {"a relative folder is told as an absolute one", [] { return ChangeDir("nonexistent"); },
       "cannot enter the folder " + here + "/nonexistent: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each round, so a record left by the case before cannot pass for this one's.
    LastFileFailure = FileFailure{};
    const uint16_t code = c.act();
    EXPECT_NE(code, kDosOk);
    EXPECT_EQ(LastFileFailure.Code, code);
    EXPECT_EQ(FileFailureText(LastFileFailure), c.told);
  }
}

// The expected modes start from 0666 less the umask: 022 gives 0644 and 077 gives 0600. In the two
// folders the group may write, group read and write come on top, making 0664 and 0660; in the 0755
// folder 0644 stays.
TEST_F(FileCreationTest, ANewFileInAFolderTheGroupMayWriteIsTheGroupsToo) {
  struct Case {
    const char* name;
    mode_t folder;
    mode_t umask;
    mode_t made;
  } cases[] = {
      {"a shared data folder, the usual umask", 02775, 022, 0664},
      {"a shared data folder, a strict umask", 02770, 077, 0660},
      {"a folder of one user", 0755, 022, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left from the last round would make DosCreateNew fail because the name exists.
    fs::remove_all("data");
    fs::create_directory("data");
    // Set by chmod, since the mode given when a folder is made is cut by the umask of the moment.
    ASSERT_EQ(chmod("data", c.folder), 0);
    const mode_t mask = umask(c.umask);
    DosFile f;
    DosAssign(f, "data/GORBLYS.DAT");
    const uint16_t err = DosCreateNew(f);
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(mask);
    ASSERT_EQ(err, kDosOk);
    DosClose(f);
    struct stat st {};
    ASSERT_EQ(stat("data/GORBLYS.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.made);
  }
}

// A group other than the process's own, to see a group kept; 0 when there is none to use.
gid_t SomeOtherGroup() {
  // Root may give a file to any group number, so no such group need exist; the second number
  // serves when the first is the process's own.
  if (geteuid() == 0) return getegid() == 12346 ? 12347 : 12346;
  gid_t groups[64];
  // On failure, as with more than 64 groups, getgroups returns -1, the loop does not run and the
  // answer is 0.
  const int n = getgroups(64, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] != getegid()) return groups[i];
  return 0;
}

TEST_F(FileCreationTest, ARewriteKeepsTheReplacedFilesModeGroupAndAsRootItsOwner) {
  const gid_t group = SomeOtherGroup();
  // Only root can give a file away, so another user keeps its own id here and the owner check
  // still holds.
  const uid_t owner = geteuid() == 0 ? 12345 : geteuid();
  std::ofstream("GORBLYS.DAT") << "old";
  ASSERT_EQ(chmod("GORBLYS.DAT", 0660), 0);
  if (group != 0) {
    ASSERT_EQ(chown("GORBLYS.DAT", owner, group), 0);
  }
  // Under this umask a new file gets 0644, or 0664 in a folder the group may write. Neither is
  // 0660, so the mode checked at the end must come from the old file.
  const mode_t mask = umask(022);
  DosFile fresh;
  DosAssign(fresh, "MAINT.$$$");
  ASSERT_EQ(DosCreateNew(fresh), kDosOk);
  umask(mask);
  uint16_t done = 0;
  ASSERT_EQ(DosWrite(fresh, "new", 3, done), kDosOk);
  ::testing::internal::CaptureStderr();
  // The new file is still open when it takes the old one's place, and is closed only afterwards.
  EXPECT_EQ(DosReplaceWith(fresh, "GORBLYS.DAT"), kDosOk);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  DosClose(fresh);
  struct stat st {};
  ASSERT_EQ(stat("GORBLYS.DAT", &st), 0);
  EXPECT_EQ(ReadFile("GORBLYS.DAT"), "new");
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  if (group != 0) {
    EXPECT_EQ(st.st_gid, group);
  }
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_FALSE(fs::exists("MAINT.$$$"));
}

// With no old file to copy from, the mode stays as created: 0666 less 027 is 0640.
TEST_F(FileCreationTest, ARewriteWithNoFileBeforeKeepsTheNewFilesOwnMode) {
  const mode_t mask = umask(027);
  DosFile fresh;
  DosAssign(fresh, "GORBLYS.DAT.1.$$$");
  ASSERT_EQ(DosCreateNew(fresh), kDosOk);
  umask(mask);
  EXPECT_EQ(DosTakeOverMode(fresh, "GORBLYS.DAT"), "");
  EXPECT_EQ(DosReplaceWith(fresh, "GORBLYS.DAT"), kDosOk);
  DosClose(fresh);
  struct stat st {};
  ASSERT_EQ(stat("GORBLYS.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A user outside the old file's group cannot hand the new file that group: the sysop is told,
// and the new data still goes in place.
TEST_F(FileCreationTest, AGroupThatCannotBeKeptIsToldAndTheRewriteGoesAhead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a user outside the file's group";
  // The child below runs as another user and must be able to create and rename files here.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  std::ofstream("GORBLYS.DAT") << "old";
  ASSERT_EQ(chown("GORBLYS.DAT", 12345, 12346), 0);
  ASSERT_EQ(chmod("GORBLYS.DAT", 0666), 0);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  // Giving up root cannot be undone, so it happens in a child process. The child leaves by _exit,
  // which skips the test program's own cleanup, and its status names the step that failed: 9
  // identity, 8 create, 7 replace.
  const pid_t child = fork();
  if (child == 0) {
    dup2(err[1], STDERR_FILENO);
    // Groups and group id go first, because after setuid the process has no right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    DosFile fresh;
    DosAssign(fresh, "MAINT.$$$");
    if (DosCreateNew(fresh) != kDosOk) _exit(8);
    _exit(DosReplaceWith(fresh, "GORBLYS.DAT") == kDosOk ? 0 : 7);
  }
  // While the parent holds this write end open, the read loop would never see the end of the pipe.
  close(err[1]);
  std::string told;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) told.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(told, "gorbly: the new " + dir_.string() +
                      "/GORBLYS.DAT could not get the old file's mode 0666 and group 12346: Operation not permitted; "
                      "other users of the group may no longer open it\n");
  struct stat st {};
  ASSERT_EQ(stat("GORBLYS.DAT", &st), 0);
  // The old file belonged to 12345, so the child's id shows that the new file took its place.
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
