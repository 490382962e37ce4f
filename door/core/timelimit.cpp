#include "door/core/timelimit.h"

#include <csignal>
#include <string>

#include "door/core/door.h"
#include "door/core/line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/lockwait.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/sleep.h"
#include "platform/sysopnote.h"

namespace door {

TimeLimitState TimeLimit;

namespace {

// A moment in the DOS packed form: date in the upper word, time of day (two-second steps)
// in the lower word, each half kept to 16 bits.
int32_t PackDosDateTime(const util::DateTime& t) {
  auto date = static_cast<uint16_t>((t.Year - 1980) * 512 + t.Month * 32 + t.Day);
  auto time = static_cast<uint16_t>(t.Hour * 2048 + t.Min * 32 + t.Sec / 2);
  return static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
}

}  // namespace

// Sets the session's expiry to the given number of seconds from now.
void SetTimeLeft(int32_t seconds) {
  ReadClock();
  // In 64 bits: a limit set after 2038-01-19 must not wrap into the past.
  TimeLimit.SessionExpiry = util::SecondsToDateTime(util::DateTimeToSeconds(Door.Now) + seconds);
}

// Ends the session once the clock has reached the expiry, compared in two-second steps.
void CheckTimeLeft() {
  ReadClock();
  if (PackDosDateTime(TimeLimit.SessionExpiry) <= PackDosDateTime(Door.Now)) TimeExpiredExit();
}

// Tells both sides that the time is up and ends the program with exit code 4.
void TimeExpiredExit() {
  // Nothing goes to a line that is already dead: the output's carrier watch would turn
  // this end into a carrier-loss end, and the time limit must end the call with 4.
  if (CallerLost()) LineGoLocal();
  LineWriteLn("\x16\x01\x0C\n\n\rYour time has expired here!");
  platform::TellSysop("Your time has expired here!");
  platform::Halt(4);
}

// Tells the sysop that the caller's line is gone and ends the program with exit code 3.
void NoCarrierExit() {
  LineGoLocal();
  // The save at the end must not wait long for a lock: nobody is there to see it.
  platform::NoteHangUp();
  platform::ConWriteLine("");
  platform::SysopLine(0x0E, "No carrier detected on remote comport (" + std::to_string(LinePortNumber()) +
                                ")..  Exiting..");
  platform::Halt(3);
}

// Waits n seconds without looking at keys or the time limit. A caller who hangs up, or a
// hang-up or termination signal, ends the call at once instead of after the scene.
void DelaySeconds(int32_t n) {
  const int64_t end = platform::MonotonicMillis() + static_cast<int64_t>(n) * 1000;
  platform::BeforeWait();
  platform::ConRefresh();
  bool watchLine = true;
  for (;;) {
    EndOnTermination();
    if (CallerLost()) NoCarrierExit();
    const int64_t left = end - platform::MonotonicMillis();
    if (left <= 0) return;
    const int fd = !CallerOnLine() || !watchLine ? -1 : LineHangUpWatchFd();
    // Without an event for the hang-up the carrier is looked at again soon.
    const bool look = CallerOnLine() && fd < 0;
    // A line that keeps reporting an end the carrier does not show is not watched again.
    if (platform::SleepWatching(fd, look && left > kCarrierLookMs ? kCarrierLookMs : left)) watchLine = false;
  }
}

// The sysop's terminal gone (its window closed) ends the call as a lost line does: nobody
// watches the node any more, and a shell or chat on it cannot go on.
namespace {
[[noreturn]] void ConsoleLostExit() {
  const std::string message = "The sysop's console is gone (" + platform::ConsoleLostReason() + ")..  Exiting..";
  platform::ConWriteLine("");
  platform::SysopLine(0x0E, message);
  platform::Halt(3);
}
}  // namespace

// A hang-up signal means the line is gone, as a lost carrier does; every other signal that
// asks the program to end (SIGTERM, SIGINT, SIGQUIT, SIGUSR1, ...) is a normal end. Both go
// through the exit steps, so the player is saved and the terminals are given back.
void EndOnTermination() {
  if (platform::ConsoleLost()) ConsoleLostExit();
  const int sig = platform::PendingTermination();
  switch (sig) {
    case 0:
      break;
    case SIGHUP:
      NoCarrierExit();
    default: {
      // On the console too: when it is drawn on the terminal stderr goes to, the note is not
      // written there twice, so the console is where the sysop reads it.
      const std::string message = "Ended by a termination request (" + platform::SignalName(sig) + ")";
      platform::ConWriteLine("");
      platform::SysopLine(0x0E, message);
      platform::Halt(0);
    }
  }
}

}  // namespace door
