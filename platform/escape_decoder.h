// The one escape-sequence decoder for keys: the caller's line and the sysop's terminal both go
// through it, so a sequence is read whole by the same rules on either side. A state machine fed
// one byte and its time, with every bit of its state in one plain record, so a sequence split
// across two reads resumes where it stopped; what it makes of the bytes goes to a sink as events.
// Which key a whole sequence stands for is the reader's business, not the decoder's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Bytes kept of one sequence, its ESC included; a longer one is read to its end and dropped.
constexpr size_t kEscapeSequenceMax = 32;
// Key strings a terminal may name beyond what the grammar below reads (see EscapeRules).
constexpr size_t kEscapeKnownMax = 32;

enum class EscapePhase : uint8_t {
  Ground,         // between keys
  Escape,         // an ESC came: a sequence follows at once, or it was the ESC key itself
  Csi,            // ESC [ and its parameter and intermediate bytes so far
  LinuxFunction,  // ESC [ [: one more byte ends it (the Linux console's F1-F5)
  Ss3,            // ESC O and its parameter bytes so far (ESC O 2 P is Shift-F1)
  Scan,           // a NUL that starts a PC key: its scan code follows at once
  Known,          // the grammar's sequence has ended, but the bytes begin a key string the terminal names
};

enum class EscapeEventKind : uint8_t {
  Byte,      // one byte outside any sequence; an ESC or NUL that nothing followed in time comes so too
  Sequence,  // a whole sequence, from its ESC (or NUL) on
  Cut,       // a sequence begun and not ended in time: the bytes that came, from its ESC on
};

struct EscapeEvent {
  EscapeEventKind Kind = EscapeEventKind::Byte;
  uint8_t Length = 0;
  uint8_t Bytes[kEscapeSequenceMax] = {};
  std::string Text() const { return std::string(reinterpret_cast<const char*>(Bytes), Length); }
};

// Where the events go: Take is called once per event, in the order of the bytes.
struct EscapeSink {
  void (*Take)(void* context, const EscapeEvent& event) = nullptr;
  void* Context = nullptr;
};

// How one input's keys are read; kept apart from the state, so dropping a sequence keeps them.
struct EscapeRules {
  // A terminal sends a key's whole sequence at once: an ESC (or NUL) with nothing after it for
  // this long is the key itself; once a sequence has begun, its next byte may come this late.
  int64_t EscapeWaitMs = 50;
  int64_t SequenceWaitMs = 250;
  bool NulStartsKey = false;  // NUL and the next byte are one PC key (a terminal in doorway mode)
  // Key strings the terminal's own description names (each from its ESC on): one of them is a
  // whole sequence the moment its last byte comes, and while the bytes so far begin one the
  // sequence goes on even where the grammar would have ended it (the vt52's ESC ? t).
  uint8_t KnownCount = 0;
  uint8_t KnownLength[kEscapeKnownMax] = {};
  uint8_t Known[kEscapeKnownMax][kEscapeSequenceMax] = {};
};

// How the grammar's own end of a sequence in the Known phase is to be taken when the terminal's
// key string does not follow after all.
enum class EscapeHeld : uint8_t {
  Whole,       // the first HeldEnd bytes are a whole sequence
  LoneEscape,  // the ESC was the ESC key; the bytes after it are read again
  Dropped,     // the first HeldEnd bytes are no sequence; the bytes after them are read again
};

struct EscapeDecoder {
  EscapeRules Rules;
  EscapePhase Phase = EscapePhase::Ground;
  uint8_t Length = 0;  // bytes in Seq
  uint8_t Seq[kEscapeSequenceMax] = {};
  bool Overflow = false;  // the sequence had more bytes than Seq holds: it is dropped at its end
  int64_t Deadline = 0;   // when the sequence begun counts as ended (monotonic milliseconds)
  EscapeHeld Held = EscapeHeld::Whole;
  uint8_t HeldEnd = 0;
};

// Takes one byte that came at nowMs.
void EscapeFeed(EscapeDecoder& d, uint8_t b, int64_t nowMs, const EscapeSink& sink);
// Settles a sequence whose time is over at nowMs: a lone ESC or NUL becomes a Byte event, any
// other sequence begun a Cut.
void EscapePoll(EscapeDecoder& d, int64_t nowMs, const EscapeSink& sink);
// When EscapePoll settles the sequence begun; -1 when none is.
int64_t EscapeDeadline(const EscapeDecoder& d);
// Forgets a sequence begun; the rules stay.
void EscapeReset(EscapeDecoder& d);
// Adds a key string (from its ESC on); false when it is too long, empty or the table is full.
bool EscapeAddKnown(EscapeRules& rules, const std::string& key);
// The index of the known key string equal to the bytes, -1 for none.
int EscapeKnownIndex(const EscapeRules& rules, const uint8_t* bytes, size_t length);

}  // namespace platform
