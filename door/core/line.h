// The caller's line as the kit's core reaches it. The line, the caller record that says
// whether a caller is on it, and the caller's output all sit above the core; the kit's start
// hands them down (door::LinkCore). Until then there is no caller: every key is local.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace door {

struct LineHooks {
  bool (*CallerOnLine)() = nullptr;  // a caller is on the line: not in local mode
  void (*GoLocal)() = nullptr;       // nothing more goes to the line or is read from it
  bool (*CarrierDetect)() = nullptr;
  // What the caller has sent and the driver holds, up to max bytes, without waiting.
  size_t (*ReadAvailable)(uint8_t* into, size_t max) = nullptr;
  bool (*InputBuffered)() = nullptr;  // characters taken from the line wait to be read
  uint64_t (*ReadBurst)() = nullptr;
  void (*PurgeInput)() = nullptr;
  int (*HangUpWatchFd)() = nullptr;
  uint16_t (*PortNumber)() = nullptr;                   // 1-based, as the sysop is told it
  void (*WriteLn)(const std::string& text) = nullptr;  // to both screens, in the caller's emulation
};
void SetLineHooks(const LineHooks& hooks);

bool CallerOnLine();
void LineGoLocal();
bool LineCarrierDetect();
// A caller on the line whose carrier is gone.
bool CallerLost();
size_t LineReadAvailable(uint8_t* into, size_t max);
// Whether characters the driver has taken from the line wait to be read; the line itself is
// not looked at.
bool LineInputBuffered();
uint64_t LineReadBurst();
void LinePurgeInput();
int LineHangUpWatchFd();
uint16_t LinePortNumber();
void LineWriteLn(const std::string& text);

}  // namespace door
