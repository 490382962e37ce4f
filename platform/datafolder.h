// What the data folder is on. Several machines may share it over a network or FUSE file
// system, and there some things that are safe on a local disk lose data: a copy the kernel
// makes through its own page cache, a file kept open across another machine's rename. The
// door finds out at start, and names the folder when its file system fails.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct DataFolderInfo {
  std::string Path;        // absolute, as the door found it at start
  std::string FsType;      // as the mount table says: "ext4", "nfs4", "fuse.glusterfs"
  std::string MountPoint;  // empty when the mount table did not show it
  std::string Source;      // what is mounted there: "server:/volume"
  bool Network = false;    // shared over a network or served by a FUSE process
  bool Fuse = false;
};

// One line of /proc/self/mountinfo, the parts the door uses.
struct MountEntry {
  uint32_t Major = 0, Minor = 0;
  std::string MountPoint, FsType, Source, SuperOptions;
};

// Finds the entry of the device major:minor in mountinfo's text; the last one wins (a mount
// over another hides it). False when no entry has that device.
bool FindMount(const std::string& mountinfo, uint32_t major, uint32_t minor, MountEntry& found);
// Whether a statfs magic number or a mount table type stands for a network or FUSE file system.
bool IsNetworkFs(int64_t magic, const std::string& fsType);
// For a GlusterFS FUSE client's arguments: the settings that keep its caches on (empty when
// none), as "direct-io-mode=auto, attribute-timeout=1". Unset options count at their defaults.
std::string GlusterCachingSettings(const std::vector<std::string>& clientArgs);

// Looks at the current directory (the data folder) once: statfs and the mount table. On a
// FUSE GlusterFS mount whose client keeps its caches on, one line on stderr names the mount.
void DetectDataFolder();
const DataFolderInfo& DataFolder();
// Test hook: as if the data folder were on such a file system (Network and Fuse as given).
void SetDataFolderForTest(const DataFolderInfo& info);

// The arguments of the FUSE client process serving the mount point, from /proc; empty when
// none is seen (another namespace, no such process).
std::vector<std::string> FuseClientArgs(const std::string& mountPoint);

}  // namespace platform
