// Stand-ins until the drop-file readers land; each one is replaced by its real reader.
#include "door/dropfile/dropfiles.h"

namespace dropfile {

void ReadDoorSys(const std::string&, DoorInfoRecord&) {}
void ReadDorinfoDef(const std::string&, DoorInfoRecord&) {}
void ReadChainTxt(const std::string&, DoorInfoRecord&) {}
void ReadGtuserTxt(const std::string&, DoorInfoRecord&) {}
void ReadTribbsSys(const std::string&, DoorInfoRecord&) {}
void ReadDoorfileSr(const std::string&, DoorInfoRecord&) {}
void ReadPcboardSys(const std::string&, DoorInfoRecord&) {}

}  // namespace dropfile
