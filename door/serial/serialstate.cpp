/*
 * Defines the line state and the own UART's receive ring.
 */
#include "door/serial/serialstate.h"

#include "platform/largebuffer.h"

namespace serial {

SerialState Serial;
GORBLY_LARGE_BUFFER uint8_t RxBuffer[kRxBufferSize];

}  // namespace serial
