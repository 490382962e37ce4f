#include "door/dropfile/doorinfo.h"

namespace dropfile {

CallerState Caller;

void SetInfoText(std::string& field, const std::string& value) { field = value.substr(0, kInfoTextMax); }

}  // namespace dropfile
