/*
 * Works out which file system the current directory is on and keeps the answer in one global
 * record. DetectDataFolder fills it from statfs and from the mount table, joined by device number;
 * until it has run, DataFolder returns an empty record. Only for a GlusterFS mount does it go on
 * to the client's command line in /proc, to warn the sysop about caches left on. The parsing
 * functions work on text or argument lists passed to them and leave the record alone.
 */
#include "platform/datafolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos.h"
#include "platform/sysopnote.h"
#include "platform/wholefile.h"

namespace platform {

namespace {

DataFolderInfo g_folder;

// Mount table fields escape blanks, tabs, newlines and backslashes as octal.
std::string Unescape(const std::string& s) {
  // The first digit is at most 3 so that the value fits a byte: \040 gives 0*64 + 4*8 + 0 = 32, a
  // blank. A backslash with fewer than three characters after it is copied as it stands.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The words of a line, as blanks separate them.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    at = line.find_first_not_of(" \t\r\v\f", at);
    if (at == std::string::npos) return words;
    const size_t end = line.find_first_of(" \t\r\v\f", at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
}

// The value of a "--name=value" argument, or fallback when it is not given.
std::string Option(const std::vector<std::string>& args, const std::string& name, const std::string& fallback) {
  const std::string prefix = "--" + name + "=";
  std::string value = fallback;
  // There is no break, so the last of several equal options counts. The prefix ends in the equals
  // sign, which keeps a longer name with the same beginning from matching.
  for (const std::string& a : args)
    if (a.compare(0, prefix.size(), prefix) == 0) value = a.substr(prefix.size());
  return value;
}

}  // namespace

bool FindMount(const std::string& mountinfo, uint32_t major, uint32_t minor, MountEntry& found) {
  bool any = false;
  for (size_t at = 0; at < mountinfo.size();) {
    size_t end = mountinfo.find('\n', at);
    if (end == std::string::npos) end = mountinfo.size();
    const std::vector<std::string> w = Words(mountinfo.substr(at, end - at));
    at = end + 1;
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    if (w.size() < 6) continue;
    const std::string& dev = w[2];
    const std::string& point = w[4];
    // Any number of optional fields may start at index 6, so the type is found from the lone dash,
    // not at a fixed index. With one optional field the dash is at 7 and the type at 8.
    size_t dash = 6;
    while (dash < w.size() && w[dash] != "-") ++dash;
    if (dash + 2 >= w.size()) continue;
    MountEntry e;
    e.FsType = w[dash + 1];
    e.Source = w[dash + 2];
    if (dash + 3 < w.size()) e.SuperOptions = w[dash + 3];
    const size_t colon = dev.find(':');
    if (colon == std::string::npos) continue;
    e.Major = static_cast<uint32_t>(std::strtoul(dev.c_str(), nullptr, 10));
    e.Minor = static_cast<uint32_t>(std::strtoul(dev.c_str() + colon + 1, nullptr, 10));
    if (e.Major != major || e.Minor != minor) continue;
    // Escapes are undone only after the line was split; earlier, a blank inside a mount point
    // would cut it into two words.
    e.MountPoint = Unescape(point);
    e.Source = Unescape(e.Source);
    found = e;
    any = true;
  }
  return any;
}

bool IsNetworkFs(int64_t magic, const std::string& fsType) {
  switch (magic) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x7461636F:  // OCFS2
    case 0x01161970:  // GFS2
      return true;
    default: break;
  }
  // Variants share a beginning, as nfs4 does with nfs. This test also decides when statfs failed
  // and DetectDataFolder passes 0 as the magic number. An empty type matches no prefix, so
  // OnNetworkFs can ask by number alone.
  for (const char* prefix : {"nfs", "cifs", "smb", "fuse", "ceph", "9p", "afs", "glusterfs", "lustre", "gfs", "ocfs"})
    if (fsType.compare(0, std::string(prefix).size(), prefix) == 0) return true;
  return false;
}

std::string GlusterCachingSettings(const std::vector<std::string>& args) {
  std::string found;
  const auto add = [&found](const std::string& s) { found += (found.empty() ? "" : ", ") + s; };
  // The client's defaults: direct I/O only where the kernel asks for it, one second of
  // attribute and entry caching.
  const std::string direct = Option(args, "direct-io-mode", "auto");
  if (direct != "enable" && direct != "on" && direct != "yes" && direct != "true") add("direct-io-mode=" + direct);
  for (const char* name : {"attribute-timeout", "entry-timeout"}) {
    const std::string value = Option(args, name, "1");
    // Compared as a number, so 0 and 0.0 both count as off. With --direct-io-mode=enable as the
    // sole argument, the result is "attribute-timeout=1, entry-timeout=1".
    if (std::strtod(value.c_str(), nullptr) != 0.0) add(std::string(name) + "=" + value);
  }
  return found;
}

std::vector<std::string> FuseClientArgs(const std::string& mountPoint) {
  std::vector<std::string> args;
  DIR* proc = opendir("/proc");
  if (!proc) return args;
  while (const dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string cmdline = ReadWholeFile(std::string("/proc/") + e->d_name + "/cmdline");
    std::vector<std::string> words;
    // A zero byte ends each argument in cmdline, so splitting there keeps blanks inside an
    // argument and a mount point containing one can still match.
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      words.push_back(cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // The FUSE client names its mount point as its last argument.
    if (words.size() >= 2 && words.back() == mountPoint) {
      args = words;
      break;
    }
  }
  closedir(proc);
  return args;
}

void DetectDataFolder() {
  // Cleared first, so that a failed lookup leaves empty fields and not those of an earlier call.
  g_folder = DataFolderInfo{};
  GetCurrentDir(g_folder.Path);
  struct statfs fs {};
  const int64_t magic = ::statfs(".", &fs) == 0 ? static_cast<int64_t>(fs.f_type) : 0;
  struct stat st {};
  MountEntry mount;
  if (::stat(".", &st) == 0 &&
      FindMount(ReadWholeFile("/proc/self/mountinfo"), major(st.st_dev), minor(st.st_dev), mount)) {
    g_folder.FsType = mount.FsType;
    g_folder.MountPoint = mount.MountPoint;
    g_folder.Source = mount.Source;
  }
  g_folder.Fuse = magic == 0x65735546 || g_folder.FsType.compare(0, 4, "fuse") == 0;
  g_folder.Network = IsNetworkFs(magic, g_folder.FsType);
  if (g_folder.FsType != "fuse.glusterfs" || g_folder.MountPoint.empty()) return;
  // The mount table does not show a FUSE client's own options; its command line does.
  const std::vector<std::string> client = FuseClientArgs(g_folder.MountPoint);
  if (client.empty()) return;
  const std::string caching = GlusterCachingSettings(client);
  if (caching.empty()) return;
  TellSysop("the data folder " + g_folder.Path + " is on the GlusterFS mount " + g_folder.MountPoint + " (" +
            g_folder.Source + ") with caching on (" + caching +
            "): saves made on other machines can be lost; see \"Several machines\" in the README");
}

const DataFolderInfo& DataFolder() { return g_folder; }

// Replaces the whole record, Path included: DosFaultLine then names that path, or the current
// directory when it is empty.
void SetDataFolderForTest(const DataFolderInfo& info) { g_folder = info; }

}  // namespace platform
