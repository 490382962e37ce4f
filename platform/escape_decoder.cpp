#include "platform/escape_decoder.h"

#include <cstring>

namespace platform {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kEsc = 0x1B;

// What the grammar makes of one more byte of a sequence.
enum class Step : uint8_t {
  Continue,    // the byte belongs to the sequence, which goes on
  Whole,       // the byte ends the sequence
  LoneEscape,  // the byte cannot follow an ESC: the ESC was the key, the byte is read afresh
  Dropped,     // the byte cannot belong to the sequence, which is dropped; the byte is read afresh
};

// The grammar of the keys terminals send: ESC and one printable byte (Alt and a key), CSI with
// parameter and intermediate bytes up to a final byte (rxvt ends its shifted keys with '$'),
// the Linux console's ESC [ [ and one letter, SS3 with parameter bytes up to a final byte. A
// control byte never belongs to a sequence.
Step GrammarStep(const EscapeDecoder& d, uint8_t b, EscapePhase& next) {
  next = d.Phase;
  const bool printable = b >= 0x20 && b <= 0x7E;
  switch (d.Phase) {
    case EscapePhase::Escape:
      if (b == '[') {
        next = EscapePhase::Csi;
        return Step::Continue;
      }
      if (b == 'O') {
        next = EscapePhase::Ss3;
        return Step::Continue;
      }
      return printable ? Step::Whole : Step::LoneEscape;
    case EscapePhase::Csi:
      if (d.Length == 2 && b == '[') {
        next = EscapePhase::LinuxFunction;
        return Step::Continue;
      }
      if (b == '$' || (b >= 0x40 && b <= 0x7E)) return Step::Whole;
      return b >= 0x20 && b <= 0x3F ? Step::Continue : Step::Dropped;
    case EscapePhase::Ss3:
      if (b >= 0x40 && b <= 0x7E) return Step::Whole;
      return b >= 0x20 && b <= 0x3F ? Step::Continue : Step::Dropped;
    case EscapePhase::LinuxFunction:
      return printable ? Step::Whole : Step::Dropped;
    case EscapePhase::Ground:
    case EscapePhase::Scan:
    case EscapePhase::Known:
      break;
  }
  return Step::Dropped;
}

void Emit(const EscapeSink& sink, EscapeEventKind kind, const uint8_t* bytes, size_t length) {
  EscapeEvent e;
  e.Kind = kind;
  e.Length = static_cast<uint8_t>(length);
  std::memcpy(e.Bytes, bytes, length);
  sink.Take(sink.Context, e);
}

void EmitByte(const EscapeSink& sink, uint8_t b) { Emit(sink, EscapeEventKind::Byte, &b, 1); }

// Adds a byte to the sequence; past the buffer's end it only marks the sequence as too long.
void Append(EscapeDecoder& d, uint8_t b) {
  if (d.Length < kEscapeSequenceMax)
    d.Seq[d.Length++] = b;
  else
    d.Overflow = true;
}

// How the bytes so far and one more compare with the terminal's key strings.
enum class KnownMatch : uint8_t { None, Prefix, Exact };

KnownMatch MatchKnown(const EscapeDecoder& d, uint8_t b) {
  if (d.Overflow || d.Length >= kEscapeSequenceMax) return KnownMatch::None;
  const EscapeRules& r = d.Rules;
  KnownMatch best = KnownMatch::None;
  for (size_t k = 0; k < r.KnownCount; ++k) {
    const size_t length = r.KnownLength[k];
    if (length <= d.Length || std::memcmp(r.Known[k], d.Seq, d.Length) != 0 || r.Known[k][d.Length] != b) continue;
    if (length == d.Length + 1U) return KnownMatch::Exact;
    best = KnownMatch::Prefix;
  }
  return best;
}

// A byte with no sequence begun.
void Start(EscapeDecoder& d, uint8_t b, int64_t nowMs, const EscapeSink& sink) {
  if (b == kEsc || (b == kNul && d.Rules.NulStartsKey)) {
    d.Phase = b == kEsc ? EscapePhase::Escape : EscapePhase::Scan;
    d.Seq[0] = b;
    d.Length = 1;
    d.Overflow = false;
    d.Deadline = nowMs + d.Rules.EscapeWaitMs;
    return;
  }
  EmitByte(sink, b);
}

// The sequence ends whole with the bytes it holds; one too long for the buffer is dropped.
void EndWhole(EscapeDecoder& d, const EscapeSink& sink) {
  const bool keep = !d.Overflow;
  const uint8_t length = d.Length;
  uint8_t bytes[kEscapeSequenceMax];
  std::memcpy(bytes, d.Seq, length);
  EscapeReset(d);
  if (keep) Emit(sink, EscapeEventKind::Sequence, bytes, length);
}

// A byte of a sequence the terminal's key strings hold open: a whole key string ends it; once
// the bytes leave every key string the grammar's own end stands and the bytes after it are
// read again.
void FeedHeld(EscapeDecoder& d, uint8_t b, int64_t nowMs, const EscapeSink& sink) {
  switch (MatchKnown(d, b)) {
    case KnownMatch::Exact:
      Append(d, b);
      EndWhole(d, sink);
      return;
    case KnownMatch::Prefix:
      Append(d, b);
      d.Deadline = nowMs + d.Rules.SequenceWaitMs;
      return;
    case KnownMatch::None:
      break;
  }
  uint8_t again[kEscapeSequenceMax + 1];
  size_t count = d.Length - d.HeldEnd;
  std::memcpy(again, d.Seq + d.HeldEnd, count);
  again[count++] = b;
  const EscapeHeld held = d.Held;
  const uint8_t end = d.HeldEnd;
  uint8_t whole[kEscapeSequenceMax];
  std::memcpy(whole, d.Seq, end);
  EscapeReset(d);
  if (held == EscapeHeld::Whole) Emit(sink, EscapeEventKind::Sequence, whole, end);
  if (held == EscapeHeld::LoneEscape) EmitByte(sink, kEsc);
  for (size_t i = 0; i < count; ++i) EscapeFeed(d, again[i], nowMs, sink);
}

// A byte after ESC (a CSI, SS3 or Linux function key in progress).
void FeedSequence(EscapeDecoder& d, uint8_t b, int64_t nowMs, const EscapeSink& sink) {
  EscapePhase next = d.Phase;
  const Step step = GrammarStep(d, b, next);
  const KnownMatch known = d.Rules.KnownCount > 0 ? MatchKnown(d, b) : KnownMatch::None;
  if (known == KnownMatch::Exact) {
    Append(d, b);
    EndWhole(d, sink);
    return;
  }
  if (known == KnownMatch::Prefix && step != Step::Continue) {
    d.Held = step == Step::Whole ? EscapeHeld::Whole : step == Step::LoneEscape ? EscapeHeld::LoneEscape : EscapeHeld::Dropped;
    d.HeldEnd = step == Step::Whole ? static_cast<uint8_t>(d.Length + 1) : step == Step::LoneEscape ? 1 : d.Length;
    Append(d, b);
    d.Phase = EscapePhase::Known;
    d.Deadline = nowMs + d.Rules.SequenceWaitMs;
    return;
  }
  switch (step) {
    case Step::Continue:
      Append(d, b);
      d.Phase = next;
      d.Deadline = nowMs + d.Rules.SequenceWaitMs;
      return;
    case Step::Whole:
      Append(d, b);
      EndWhole(d, sink);
      return;
    case Step::LoneEscape:
      EscapeReset(d);
      EmitByte(sink, kEsc);
      Start(d, b, nowMs, sink);
      return;
    case Step::Dropped:
      EscapeReset(d);
      Start(d, b, nowMs, sink);
      return;
  }
}

}  // namespace

void EscapeFeed(EscapeDecoder& d, uint8_t b, int64_t nowMs, const EscapeSink& sink) {
  switch (d.Phase) {
    case EscapePhase::Ground:
      Start(d, b, nowMs, sink);
      return;
    case EscapePhase::Scan:
      Append(d, b);
      EndWhole(d, sink);
      return;
    case EscapePhase::Known:
      FeedHeld(d, b, nowMs, sink);
      return;
    case EscapePhase::Escape:
    case EscapePhase::Csi:
    case EscapePhase::LinuxFunction:
    case EscapePhase::Ss3:
      FeedSequence(d, b, nowMs, sink);
      return;
  }
}

void EscapePoll(EscapeDecoder& d, int64_t nowMs, const EscapeSink& sink) {
  if (d.Phase == EscapePhase::Ground || nowMs < d.Deadline) return;
  const EscapePhase phase = d.Phase;
  const uint8_t length = d.Length;
  uint8_t bytes[kEscapeSequenceMax];
  std::memcpy(bytes, d.Seq, length);
  EscapeReset(d);
  if (phase == EscapePhase::Escape || phase == EscapePhase::Scan)
    EmitByte(sink, bytes[0]);
  else
    Emit(sink, EscapeEventKind::Cut, bytes, length);
}

int64_t EscapeDeadline(const EscapeDecoder& d) { return d.Phase == EscapePhase::Ground ? -1 : d.Deadline; }

void EscapeReset(EscapeDecoder& d) {
  d.Phase = EscapePhase::Ground;
  d.Length = 0;
  d.Overflow = false;
  d.Held = EscapeHeld::Whole;
  d.HeldEnd = 0;
}

bool EscapeAddKnown(EscapeRules& rules, const std::string& key) {
  if (key.empty() || key.size() > kEscapeSequenceMax || rules.KnownCount >= kEscapeKnownMax) return false;
  std::memcpy(rules.Known[rules.KnownCount], key.data(), key.size());
  rules.KnownLength[rules.KnownCount++] = static_cast<uint8_t>(key.size());
  return true;
}

int EscapeKnownIndex(const EscapeRules& rules, const uint8_t* bytes, size_t length) {
  for (size_t k = 0; k < rules.KnownCount; ++k)
    if (rules.KnownLength[k] == length && std::memcmp(rules.Known[k], bytes, length) == 0) return static_cast<int>(k);
  return -1;
}

}  // namespace platform
