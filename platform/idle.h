// Cheap waiting for input: the kit's key loops poll as they always did, and once they keep
// finding nothing this service blocks briefly in poll() on every input source instead.
#pragma once
#include <cstdint>

namespace platform {

struct IdleState {
  // Caller channel registered by the serial driver, -1 while there is none.
  int CallerFd = -1;
  // Input checks in a row that found nothing; the first few never block.
  uint16_t EmptyChecks = 0;
  // When the current run of empty checks began (monotonic milliseconds).
  int64_t EmptySinceMs = 0;
  // Descriptors that ended the last block by being ready; while the checks after it
  // still find nothing they sit out the next block, so a descriptor that stays ready
  // without giving input (a closed peer) cannot turn the wait into a spin.
  int WokenFd[3] = {-1, -1, -1};
  // A descriptor that tells of something other than input the program waits for at its
  // prompts (a message from another node), -1 while there is none.
  int NoticeFd = -1;
  // The last block ended with the notice descriptor ready.
  bool NoticeWoke = false;
  void (*BeforeWaitHook)() = nullptr;
  // When the last block ended with the caller's channel watched and not ready; -1 once
  // the checks after it are over (the next empty check, or input found).
  int64_t CallerEmptyAtMs = -1;
  // When a read last found the caller's channel empty; -1 once the next empty check comes.
  // Unlike the block's word, a key found since does not end it: the read that found the
  // channel empty came after that key.
  int64_t CallerDrainedAtMs = -1;
  // The last block ended with the caller's channel ready to read and no sign of a hang-up
  // (POLLRDHUP, POLLHUP, an error); the first read after it takes this word.
  bool CallerWokeOpen = false;
};
extern IdleState Idle;

// The longest a block lasts when nothing can end it early: no source to watch, or only
// one that stays ready without giving input.
constexpr uint16_t kIdleBlindSliceMs = 100;
// A block's word that the caller's channel is empty holds at most this long, for checks
// that loop without coming back to the idle service.
constexpr int64_t kIdleEmptyWordMs = 100;

// Empty checks in a row before an empty check blocks.
constexpr uint16_t kIdleSpinChecks = 4;
// With no descriptor to watch nothing can wake a block early, so the checks only start
// sleeping after this long without input (unit tests with scripted input never get there).
constexpr int64_t kIdleBlindSpinMs = 1000;

// Registers the descriptor on which the caller's input arrives (-1: none). It must be
// readable whenever caller input waits to be taken; a driver that gathers input on its
// own registers a pipe or eventfd that it signals.
void SetCallerInputFd(int fd);
// Registers a descriptor whose readiness ends a block as input does (-1: none); whether it
// ended the last one, IdleNoticeWoke tells, and IdleNoticeTaken forgets.
void SetNoticeFd(int fd);
bool IdleNoticeWoke();
void IdleNoticeTaken();

// An input check found nothing. After a few such checks in a row this blocks until a
// source has input or maxMs pass, whichever comes first.
void IdleNoInput(uint16_t maxMs);
// An input check of a wait that wants nothing but input found none: blocks at once (no
// checks spin first) until a source has input or maxMs pass.
void IdleAwaitInput(uint16_t maxMs);
// An input check found input: the next empty checks start counting afresh.
void IdleInputFound();
// True between a block that ended with the caller's channel empty and the next empty
// check: the checks in between need not look at the channel again, as whatever arrives
// meanwhile ends the next block at once.
bool IdleCallerKnownEmpty();
// A read has just found the caller's channel empty: until the next empty check (at most
// kIdleEmptyWordMs) the channel counts as empty, as after a block that found it so.
void IdleCallerDrained();
// Whether the last block ended with the caller's channel ready and not hung up, taken once:
// a read right after it that leaves room in its buffer then took everything there was, and
// the channel needs no second read to find it empty (or at its end).
bool IdleTakeCallerWokeOpen();

// Registers what must happen before the program waits or sleeps (nullptr: nothing): the
// serial driver sends the output it has queued, so a screen goes out whole when the
// program turns to waiting for the caller.
void SetBeforeWaitHook(void (*hook)());
// Runs that hook; every wait and sleep of the program calls it first.
void BeforeWait();

// A tone on the sysop's side; the terminal bell stands in for the PC speaker.
void ConTone(uint16_t hz, uint16_t ms);
// Sleeps ms milliseconds, the console drawn and the queued output sent first.
void ConDelay(uint16_t ms);

// A deliberate pause of ms milliseconds that ends early when a source has input; the
// check after it counts as the first empty check again.
void IdleWait(uint16_t ms);

}  // namespace platform
