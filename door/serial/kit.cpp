/*
 * Sets up the session and serial state at start, and chains an exit step that flushes the FOSSIL
 * and shuts down an open UART.
 */
#include "door/serial/kit.h"

#include "door/core/door.h"
#include "door/serial/com.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace door {

namespace {

void DetectMultitasker() {
  Door.MultitaskerKind = platform::DetectMultitasker();
  // Mode 7 is monochrome text, with its video memory at B000h instead of B800h.
  Door.VideoSegment = platform::VideoGetMode() == 7 ? 0xB000 : 0xB800;
}

}  // namespace

void DoorInit() {
  DetectMultitasker();
  Door.PendingKeys.clear();
  Door.UseFossil = serial::FossilDetect();
  serial::SerialInitState();
  Door.SavedExitStep = platform::ChainExitStep(DoorExit);
  Door.SharePresent = platform::FileSharingPresent();
  Door.VideoMemory = platform::ConVideoMemory();
  Door.ScreenCols = platform::Bios.ScreenCols;
  Door.ScreenRows = static_cast<uint8_t>(platform::Bios.RowsMinusOne + 1);
  platform::ConWindow(1, 1, Door.ScreenCols, Door.ScreenRows);
  // Two bytes a cell, character and attribute: 80 by 25 gives 4000.
  Door.ScreenBytes = static_cast<uint16_t>(Door.ScreenCols * Door.ScreenRows * 2);
  Door.SavedCursorShape = GetCursorShape();
  platform::Randomize();
  ReadClock();
}

void DoorExit() {
  if (Door.UseFossil) serial::ComFlushOutput();
  platform::ChainExitStep(Door.SavedExitStep);
  // Returns at once while UartBase is 0, so a FOSSIL run needs no test here.
  serial::UartShutdown();
}

}  // namespace door
