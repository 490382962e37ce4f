#include "door/term/lineedit.h"

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/term/controls.h"
#include "door/term/output.h"
#include "util/text.h"

namespace term {

LineEditState LineEdit;

namespace {

constexpr char kBell = '\x07';
constexpr char kBackspace = '\x08';
constexpr char kCtrlV = '\x16';
constexpr char kCtrlY = '\x19';
constexpr uint8_t kEnter = 0x0D;

enum class EditKey { None, Home, End, Left, Right, Insert, Delete };

// The editing keys in the order their forms are tried, with their CursorKeyTable entries.
struct EditKeyEntry {
  EditKey Key;
  int Entry;
};
constexpr EditKeyEntry kEditKeys[] = {{EditKey::Home, 4},  {EditKey::End, 5},    {EditKey::Left, 3},
                                      {EditKey::Right, 2}, {EditKey::Insert, 6}, {EditKey::Delete, 7}};

// The editing key a collected sequence stands for: local forms first, then ANSI, then AVATAR.
EditKey MatchSequence(const std::string& seq) {
  for (const auto& k : kEditKeys)
    if (door::CursorKeyTable[k.Entry].Local == seq) return k.Key;
  for (const auto& k : kEditKeys)
    if (door::CursorKeyTable[k.Entry].Ansi == seq) return k.Key;
  for (const auto& k : kEditKeys)
    if (door::CursorKeyTable[k.Entry].Avatar == seq) return k.Key;
  return EditKey::None;
}

// Reads the rest of a key sequence that starts with ch.
std::string CollectSequence(uint8_t ch) {
  std::string seq(1, static_cast<char>(ch));
  // The kit's input has read a caller's ESC or NUL key whole, sequence and all; a lone ESC
  // is the ESC key, not the start of one that takes the next two keys typed.
  std::string rest = door::TakeKeySequenceRest();
  if ((ch == 0x00 || ch == 0x1B) && (!rest.empty() || !door::Input.LastKeyLocal)) return seq + rest;
  if (ch == 0x00) {
    seq += static_cast<char>(door::DoorReadKey());
  } else if (ch == 0x1B) {
    // The sysop's ESC: the rest of its sequence can only come from the sysop's keyboard, so
    // the caller's keys are never taken for it.
    seq += static_cast<char>(door::DoorReadLocalKey());
    seq += static_cast<char>(door::DoorReadLocalKey());
  } else if (ch == 0x16) {
    // A lone ^V is the Insert key; an AVATAR cursor key sends its second byte at once.
    door::WaitForKey(250);
    if (door::DoorKeyPressed()) seq += static_cast<char>(door::DoorReadKey());
  }
  return seq;
}

// The keys a digits-only field takes: control characters, signs and digits.
bool DigitKey(uint8_t ch) { return ch <= 0x1F || ch == '+' || ch == '-' || (ch >= '0' && ch <= '9'); }

// The field being edited: the text and the 1-based cursor position in it.
struct Field {
  std::string Text;
  size_t Pos = 1;
  // The key burst the last bell answered: a paste or a flood into a full field rings once
  // for each burst it arrives in, not once a key.
  bool Rang = false;
  uint64_t BellBurst = 0;
  size_t Len() const { return Text.size(); }
};

// Writes what the caller sees of the text from position pos on, masked or not.
void WriteTail(const Field& f, size_t pos, bool echo) {
  std::string tail = f.Text.substr(pos - 1);
  if (echo)
    DoorWrite(tail);
  else
    DoorWrite(std::string{kCtrlY, '.', static_cast<char>(tail.size())});
}

// Redraws the tail after a removal at the cursor, with a fill character over the freed end.
void RedrawAfterRemoval(const Field& f, bool echo) {
  WriteTail(f, f.Pos, echo);
  DoorWrite(std::string(1, static_cast<char>(LineEdit.InputFillChar)));
}

// A count within a field (at most 255) as the byte the cursor moves take.
uint8_t Byte(size_t n) { return static_cast<uint8_t>(n); }

// Carries out an editing key.
void EditKeyAction(Field& f, EditKey key, bool echo) {
  switch (key) {
    case EditKey::Home:
      if (f.Pos > 1) DoorCursorLeft(Byte(f.Pos - 1));
      f.Pos = 1;
      break;
    case EditKey::End:
      if (f.Len() + 1 > f.Pos) DoorCursorRight(Byte(f.Len() - f.Pos + 1));
      f.Pos = f.Len() + 1;
      break;
    case EditKey::Left:
      if (f.Pos > 1) {
        --f.Pos;
        DoorCursorLeft(1);
      }
      break;
    case EditKey::Right:
      if (f.Pos <= f.Len()) {
        ++f.Pos;
        DoorCursorRight(1);
      }
      break;
    case EditKey::Insert:
      LineEdit.InsertMode = !LineEdit.InsertMode;
      break;
    case EditKey::Delete:
      if (f.Pos <= f.Len()) {
        f.Text.erase(f.Pos - 1, 1);
        RedrawAfterRemoval(f, echo);
        DoorCursorLeft(Byte(f.Len() - f.Pos + 2));
      }
      break;
    case EditKey::None:
      break;
  }
}

// Backspace: removes the character before the cursor.
void Backspace(Field& f, bool echo) {
  if (f.Pos <= 1) return;
  if (f.Pos == f.Len() + 1) {
    f.Text.pop_back();
    DoorWrite(std::string{kBackspace, static_cast<char>(LineEdit.InputFillChar), kCtrlV, '\x05'});
    --f.Pos;
    return;
  }
  --f.Pos;
  f.Text.erase(f.Pos - 1, 1);
  DoorCursorLeft(1);
  RedrawAfterRemoval(f, echo);
  DoorCursorLeft(Byte(f.Len() - f.Pos + 2));
}

// ^Y: erases the whole field and puts the cursor at its start.
void EraseField(Field& f) {
  if (f.Len() == 0) return;
  // Moving by 0 would still send ESC [0D, which an ANSI terminal takes as one column.
  if (f.Pos > 1) DoorCursorLeft(Byte(f.Pos - 1));
  DoorWrite(std::string{kCtrlY, static_cast<char>(LineEdit.InputFillChar), static_cast<char>(f.Len())});
  DoorCursorLeft(Byte(f.Len()));
  f.Text.clear();
  f.Pos = 1;
}

// A printable key: typed into the field, or the bell when it does not fit.
void TypeChar(Field& f, uint8_t ch, uint8_t maxLen, bool echo) {
  if (f.Len() >= maxLen && (LineEdit.InsertMode || f.Pos == static_cast<size_t>(maxLen) + 1)) {
    const uint64_t burst = door::KeyBurst();
    if (!f.Rang || burst != f.BellBurst) DoorWrite(std::string(1, kBell));
    f.Rang = true;
    f.BellBurst = burst;
    return;
  }
  std::string shown(1, echo ? static_cast<char>(ch) : '.');
  if (f.Pos == f.Len() + 1) {
    DoorWrite(shown);
    f.Text += static_cast<char>(ch);
  } else if (!LineEdit.InsertMode) {
    DoorWrite(shown);
    f.Text[f.Pos - 1] = static_cast<char>(ch);
  } else {
    f.Text.insert(f.Pos - 1, 1, static_cast<char>(ch));
    WriteTail(f, f.Pos, echo);
    DoorCursorLeft(Byte(f.Len() - f.Pos));
  }
  ++f.Pos;
}

}  // namespace

// Reads one line into a field of maxLen characters, starting with the initial text typed in.
std::string DoorReadLine(uint8_t maxLen, bool capitalizeWords, bool echo, bool upperCase, bool digitsOnly,
                         const std::string& initial) {
  LineEdit.InsertMode = true;
  Field f;
  door::AddPendingKeys(initial);
  for (;;) {
    uint8_t ch = door::DoorReadKey();
    if (capitalizeWords && (f.Pos == 1 || f.Text[f.Pos - 2] == ' ')) ch = util::UpCaseChar(ch);
    if (upperCase) ch = util::UpCaseChar(ch);
    if (digitsOnly && !DigitKey(ch)) continue;
    if (ch == 0x00 || ch == 0x1B || ch == 0x16 || ch == 0x7F) {
      EditKeyAction(f, MatchSequence(CollectSequence(ch)), echo);
    } else if (ch == 0x08) {
      Backspace(f, echo);
    } else if (ch == 0x19) {
      EraseField(f);
    } else if (ch == kEnter) {
      break;
    } else if (ch >= 0x20) {
      TypeChar(f, ch, maxLen, echo);
    }
  }
  DoorWriteLn("");
  return f.Text;
}

// The name field of the start-up: capitalised words, shown as typed.
std::string DoorReadName(uint8_t maxLen, const std::string& initial) {
  return DoorReadLine(maxLen, true, true, false, false, initial);
}

// The echo of a yes/no answer.
std::string YesNoText(uint8_t b) { return b == 1 ? "Yes" : "No"; }

}  // namespace term
