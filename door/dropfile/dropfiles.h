// Readers of the seven drop-file layouts. Each fills the caller record from the file at
// path (opened as the BBS wrote it) and ends the program with exit code 2 when the file
// cannot be opened.
#pragma once
#include <string>

#include "door/dropfile/doorinfo.h"

namespace dropfile {

void ReadDoorSys(const std::string& path, DoorInfoRecord& info);
void ReadDorinfoDef(const std::string& path, DoorInfoRecord& info);
void ReadChainTxt(const std::string& path, DoorInfoRecord& info);
void ReadGtuserTxt(const std::string& path, DoorInfoRecord& info);
void ReadTribbsSys(const std::string& path, DoorInfoRecord& info);
void ReadDoorfileSr(const std::string& path, DoorInfoRecord& info);
void ReadPcboardSys(const std::string& path, DoorInfoRecord& info);

}  // namespace dropfile
