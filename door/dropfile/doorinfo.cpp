#include "door/dropfile/doorinfo.h"

#include "util/text.h"

namespace dropfile {

CallerState Caller;

void SetInfoText(std::string& field, const std::string& value) {
  // The names reach the caller's screen; a control character there would drive it.
  field = util::PlainText(value.substr(0, kInfoTextMax));
}

}  // namespace dropfile
