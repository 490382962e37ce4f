/*
 * Forwards line requests through a table of function pointers. Each wrapper tests its own hook
 * first, so an unset one yields false, 0 or -1, or does nothing.
 */
#include "door/core/line.h"

namespace door {

namespace {
LineHooks g_hooks;
}  // namespace

void SetLineHooks(const LineHooks& hooks) { g_hooks = hooks; }

bool CallerOnLine() { return g_hooks.CallerOnLine && g_hooks.CallerOnLine(); }

void LineGoLocal() {
  if (g_hooks.GoLocal) g_hooks.GoLocal();
}

bool LineCarrierDetect() { return g_hooks.CarrierDetect && g_hooks.CarrierDetect(); }

// Without the first test, a local session with no carrier would count as a hang-up.
bool CallerLost() { return CallerOnLine() && !LineCarrierDetect(); }

size_t LineReadAvailable(uint8_t* into, size_t max) {
  return g_hooks.ReadAvailable ? g_hooks.ReadAvailable(into, max) : 0;
}

bool LineInputBuffered() { return g_hooks.InputBuffered && g_hooks.InputBuffered(); }

uint64_t LineReadBurst() { return g_hooks.ReadBurst ? g_hooks.ReadBurst() : 0; }

void LinePurgeInput() {
  if (g_hooks.PurgeInput) g_hooks.PurgeInput();
}

// At -1, DelaySeconds has no descriptor to watch and checks the carrier every 50 ms.
int LineHangUpWatchFd() { return g_hooks.HangUpWatchFd ? g_hooks.HangUpWatchFd() : -1; }

uint16_t LinePortNumber() { return g_hooks.PortNumber ? g_hooks.PortNumber() : 0; }

void LineWriteLn(const std::string& text) {
  if (g_hooks.WriteLn) g_hooks.WriteLn(text);
}

}  // namespace door
