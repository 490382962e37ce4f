// The shared body of the drop-file fuzz targets: each input becomes a drop file on disk,
// which the target's reader then reads.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/dropfile/dropfiles.h"
#include "door/serial/callerline.h"
#include "platform/console.h"
#include "util/text.h"

namespace dropfilefuzz {

struct FuzzState {
  std::string Dir;
  std::string Path;
  int Fd = -1;
};
inline FuzzState Fuzz;

// Removes the scratch drop file and its directory when the fuzzer ends.
inline void RemoveScratch() {
  unlink(Fuzz.Path.c_str());
  rmdir(Fuzz.Dir.c_str());
}

// Creates the scratch drop file under the given name, in memory-backed storage when there is some.
inline void Init(const char* fileName) {
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  util::InitCountryTable();
  serial::ServeNamedLines();
  std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  char tmpl[256];
  std::snprintf(tmpl, sizeof tmpl, "%s/gorbly-fuzz-XXXXXX", dir.c_str());
  if (!mkdtemp(tmpl)) std::abort();
  Fuzz.Dir = tmpl;
  Fuzz.Path = Fuzz.Dir + "/" + fileName;
  Fuzz.Fd = open(Fuzz.Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fuzz.Fd < 0) std::abort();
  std::atexit(RemoveScratch);
}

// Every text of the record stays within its 79 characters.
inline void CheckRecord() {
  const auto& info = dropfile::Caller.DoorInfo;
  for (const std::string* text : {&info.UserName, &info.Alias, &info.Location, &info.Password, &info.BbsName})
    if (text->size() > dropfile::kInfoTextMax) __builtin_trap();
}

// Writes the input as the drop file and reads it from a fresh caller record.
inline int Run(void (*reader)(const std::string&, dropfile::DoorInfoRecord&), const uint8_t* data, size_t size) {
  if (ftruncate(Fuzz.Fd, 0) != 0) std::abort();
  size_t put = 0;
  while (put < size) {
    ssize_t n = pwrite(Fuzz.Fd, data + put, size - put, static_cast<off_t>(put));
    if (n <= 0) std::abort();
    put += static_cast<size_t>(n);
  }
  dropfile::Caller = dropfile::CallerState{};
  dropfile::Caller.LocalMode = false;
  door::TimeLimit = door::TimeLimitState{};
  reader(Fuzz.Path, dropfile::Caller.DoorInfo);
  CheckRecord();
  return 0;
}

}  // namespace dropfilefuzz
