#include "door/serial/serialstate.h"

namespace serial {

SerialState Serial;

}  // namespace serial
