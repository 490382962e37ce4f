/*
 * Joins the caller's line, the session state and the door output when the program starts, and
 * winds the line down when it ends. Start-up leaves the FOSSIL result and the earlier exit step in
 * Door, where the exit step picks them up.
 */
#include "door/term/kit.h"

#include "door/core/door.h"
#include "door/core/line.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/term/output.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace door {

namespace {

void DetectMultitasker() {
  Door.MultitaskerKind = platform::DetectMultitasker();
  // Video mode 7 is monochrome text, with its screen memory at segment B000; colour text modes use
  // B800.
  Door.VideoSegment = platform::VideoGetMode() == 7 ? 0xB000 : 0xB800;
}

// The lambdas read the caller record on each call, so a later switch to local mode takes effect
// without linking again.
const LineHooks kCallerLine{
    .CallerOnLine = [] { return !dropfile::Caller.LocalMode; },
    .GoLocal = [] { dropfile::SetLocalMode(true); },
    .CarrierDetect = serial::CarrierDetect,
    .ReadAvailable = serial::ComReadAvailable,
    .InputBuffered = serial::ComInputBuffered,
    .ReadBurst = serial::ComReadBurst,
    .PurgeInput = serial::ComPurgeInput,
    .HangUpWatchFd = serial::HangUpWatchFd,
    .PortNumber = [] { return serial::Serial.ComPortNumber; },
    .WriteLn = [](const std::string& text) { term::DoorWriteLn(text); },
};

}  // namespace

void LinkCore() { SetLineHooks(kCallerLine); }

void DoorInit() {
  LinkCore();
  DetectMultitasker();
  ClearPendingKeys();
  Door.UseFossil = serial::FossilDetect();
  serial::SerialInitState();
  Door.SavedExitStep = platform::ChainExitStep(DoorExit);
  Door.SharePresent = platform::FileSharingPresent();
  Door.VideoMemory = platform::ConVideoMemory();
  Door.ScreenCols = platform::Bios.ScreenCols;
  Door.ScreenRows = static_cast<uint8_t>(platform::Bios.RowsMinusOne + 1);
  platform::ConWindow(1, 1, Door.ScreenCols, Door.ScreenRows);
  // Each cell takes a character and an attribute byte: 80 by 25 gives 4000.
  Door.ScreenBytes = static_cast<uint16_t>(Door.ScreenCols * Door.ScreenRows * 2);
  Door.SavedCursorShape = GetCursorShape();
  platform::Randomize();
  ReadClock();
}

void DoorExit() {
  if (Door.UseFossil) serial::ComFlushOutput();
  platform::ChainExitStep(Door.SavedExitStep);
  serial::UartShutdown();
}

}  // namespace door
