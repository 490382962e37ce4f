#include "game/login.h"

#include <string>

#include "door/core/input.h"
#include "door/dropfile/doorinfo.h"
#include "door/term/lineedit.h"
#include "door/term/output.h"
#include "game/game.h"
#include "game/playerfile.h"
#include "platform/runtime.h"
#include "util/text.h"

namespace game {

namespace {

constexpr size_t kNameMax = 36;

using term::ColorCode;

// Asks for a game name until one is free and confirmed; a blank name ends the program.
std::string ChooseName() {
  for (;;) {
    term::DoorWrite("\r\n\r\n" + ColorCode(7) + "Name: " + ColorCode(11));
    const std::string name =
        term::DoorReadLine(static_cast<uint8_t>(kNameMax), false, true, false, false, dropfile::Caller.DoorInfo.Alias);
    if (util::IsBlank(name)) {
      term::DoorWriteLn("\r\n" + ColorCode(4) + "You're no Gorbly Boy, you're a weenie!");
      platform::Halt(0);
    }
    if (FindPlayerByName(name)) {
      term::DoorWrite(ColorCode(12) + "Sorry, that name is taken.");
      continue;
    }
    term::DoorWrite(ColorCode(11) + name + ColorCode(7) + ", are you sure (y/n)? ");
    Game.LastKey = util::UpCaseChar(door::DoorReadKey());
    term::DoorWrite(term::YesNoText(Game.LastKey == 'Y'));
    if (Game.LastKey == 'Y') return name;
  }
}

}  // namespace

// Finds the caller's player or makes one, then the day check.
void PlayerLogin() {
  if (!FindCurrentPlayer()) NewPlayer();
  DayCheck();
}

// The adults-only question, then a unique name, saved at once.
void NewPlayer() {
  // Two texts, as a door text holds at most 255 characters.
  term::DoorWrite(ColorCode(3) + "\r\n" +
                  "WARNING: Gorbly Boy is for grown-ups only! It is crude, rude and full of\r\n"
                  "butt jokes, boogers and burps your mom would NOT approve of. If you are a\r\n"
                  "little kid or get offended easy, run home and hide under your blankie now.");
  term::DoorWrite("\r\n\n" + ColorCode(7) + "Do you still wish to continue [No]? ");
  Game.LastKey = door::DoorReadKey();
  if (util::UpCaseChar(Game.LastKey) != 'Y') {
    term::DoorWriteLn("No");
    platform::Halt(0);
  }
  term::DoorWriteLn("Yes");
  term::DoorWrite("\x0C\n" + ColorCode(3) +
                  "Now pick a unique name. You wouldn't want anyone finding out you're playing\r\n"
                  "such a sick game, or would you?");
  term::LineEdit.InputFillChar = ' ';
  DataFiles.CurrentPlayer = PlayerRecord{};
  for (;;) {
    DataFiles.CurrentPlayer.Handle = ChooseName();
    // Another node may have taken the name since it was checked; then it is asked again.
    if (SaveNewPlayer()) return;
    DataFiles.CurrentPlayer.Handle.clear();
    // The cursor stands after the "Yes" of the confirmation.
    term::DoorWrite("\r\n" + ColorCode(12) + "Sorry, that name is taken.");
  }
}

// Clears the day counters at the first login of a new day.
void DayCheck() {
  PlayerRecord& p = DataFiles.CurrentPlayer;
  if (DayNumber(p.LastPlayed) >= DayNumber(NowSeconds())) return;
  term::DoorWrite("Hello, this is a debug thingy.");
  Game.LastKey = door::DoorReadKey();
  p.StealsToday = 0;
  p.DonorVisitsToday = 0;
  p.OddJobsToday = 0;
  p.NightsOutToday = 0;
  p.MallVisitsToday = 0;
  p.LuckyFindsToday = 0;
}

}  // namespace game
