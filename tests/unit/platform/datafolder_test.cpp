/*
 * Checks three lookups on literal input: which mount a device number belongs to, whether a file
 * system is a network one, and which caches a GlusterFS client's command line leaves on. The tests
 * share no changing state and need no real mount or running client, since mount lines, magic
 * numbers and arguments are all written out here.
 */
#include "platform/datafolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

// Lines as /proc/self/mountinfo has them on a machine with a local root, two GlusterFS
// clients, an NFS mount and a folder with a blank in its name mounted over another.
const char kMountInfo[] =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "50 22 0:44 / /srv/m1 rw,relatime shared:30 - fuse.glusterfs 127.0.0.2:/gorbly "
    "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072\n"
    "51 22 0:45 / /srv/m2 rw,relatime - fuse.glusterfs 127.0.0.2:/gorbly rw,user_id=0\n"
    "60 22 0:52 / /mnt/bbs rw,relatime shared:40 master:2 - nfs4 files:/export/bbs rw,vers=4.2\n"
    "70 22 0:60 / /mnt/door\\040data rw - tmpfs tmpfs rw\n"
    "71 70 0:60 / /mnt/door\\040data rw - tmpfs other rw\n";

// The device number alone has to pick the line: 0:44 and 0:45 name the same source, so 0:45 must
// give /srv/m2, not /srv/m1.
TEST(MountTable, TheEntryOfTheFoldersDeviceIsFound) {
  struct Case {
    uint32_t major, minor;
    bool found;
    const char* point;
    const char* type;
    const char* source;
  } cases[] = {
      {254, 0, true, "/", "ext4", "/dev/vda1"},
      {0, 45, true, "/srv/m2", "fuse.glusterfs", "127.0.0.2:/gorbly"},
      {0, 52, true, "/mnt/bbs", "nfs4", "files:/export/bbs"},  // optional fields before the "-"
      {0, 60, true, "/mnt/door data", "tmpfs", "other"},       // escapes undone, the last mount wins
      {9, 9, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
    MountEntry e;
    ASSERT_EQ(FindMount(kMountInfo, c.major, c.minor, e), c.found);
    // After a miss only the return value counts; what the entry then holds is left unchecked.
    if (!c.found) continue;
    EXPECT_EQ(e.MountPoint, c.point);
    EXPECT_EQ(e.FsType, c.type);
    EXPECT_EQ(e.Source, c.source);
  }
}

// Either sign is enough by itself: rows with an empty type are decided by the magic, rows with
// magic 0 by the type.
TEST(MountTable, NetworkAndFuseFileSystemsAreKnownByMagicOrType) {
  struct Case {
    // 0xFF534D42 does not fit a signed 32-bit integer.
    int64_t magic;
    const char* type;
    bool network;
  } cases[] = {
      {0xEF53, "ext4", false},       {0x58465342, "xfs", false},   {0x01021994, "tmpfs", false},
      {0x6969, "", true},            {0x65735546, "", true},       {0xFF534D42, "", true},
      {0, "nfs4", true},             {0, "fuse.sshfs", true},      {0, "cifs", true},
      {0, "ceph", true},             {0, "btrfs", false},
  };
  for (const Case& c : cases) {
    // The magic shows up in decimal in a failure, 0xEF53 as 61267.
    SCOPED_TRACE(std::to_string(c.magic) + " " + c.type);
    EXPECT_EQ(IsNetworkFs(c.magic, c.type), c.network);
  }
}

// An option that is not given counts as caching and is listed with a default, so a bare command
// line yields all three settings. A fraction counts too: 0.5 is reported as written, not cut to 0.
TEST(MountTable, AGlusterClientKeepsItsCachesUnlessEveryOneIsOff) {
  const std::string mount = "/srv/m1";
  struct Case {
    std::vector<std::string> args;
    // Settings still caching, in fixed order and joined by a comma and a blank; empty when none
    // is.
    const char* caching;
  } cases[] = {
      {{"/usr/sbin/glusterfs", "--direct-io-mode=enable", "--attribute-timeout=0", "--entry-timeout=0",
        "--negative-timeout=0", "--volfile-server=127.0.0.2", "--volfile-id=/gorbly", mount},
       ""},
      {{"/usr/sbin/glusterfs", "--process-name", "fuse", "--volfile-server=127.0.0.2", "--volfile-id=/gorbly", mount},
       "direct-io-mode=auto, attribute-timeout=1, entry-timeout=1"},
      {{"/usr/sbin/glusterfs", "--direct-io-mode=enable", "--attribute-timeout=0", "--entry-timeout=0.5", mount},
       "entry-timeout=0.5"},
      {{"/usr/sbin/glusterfs", "--direct-io-mode=disable", "--attribute-timeout=0", "--entry-timeout=0", mount},
       "direct-io-mode=disable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caching);
    EXPECT_EQ(GlusterCachingSettings(c.args), c.caching);
  }
}

}  // namespace
