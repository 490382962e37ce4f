// Menu key F: a punch-up with a randomly drawn opponent.
#include <string>

#include "door/core/input.h"
#include "door/term/output.h"
#include "game/actions.h"
#include "game/game.h"
#include "game/playerfile.h"
#include "services/status.h"
#include "util/text.h"

namespace game {

namespace {

using term::DoorWrite;
using term::DoorWriteLn;

using term::ColorCode;

// The names sit in the table, not pointed to: a table of pointers is written at every start.
struct Opponent {
  char Name[24];
  bool Female;
};

// Entries 3 and 7 are the same bruiser, so he turns up twice as often.
const Opponent kOpponents[20] = {
    {"Stinky Pete", false},        {"Booger Bob", false},         {"Fat Freddy the Bouncer", false},
    {"Wedgie Walter", false},      {"Nacho Breath Nate", false},  {"Mullet Mike", false},
    {"Fat Freddy the Bouncer", false}, {"Sweaty Steve", false},   {"Hairy Harriet", true},
    {"Big Bertha", true},          {"Burpin' Bernie", false},     {"Toejam Tony", false},
    {"Skidmark Scotty", false},    {"Pimple-Faced Percy", false}, {"Dumpster Dan", false},
    {"Gassy Gus", false},          {"Wet Willie Wallace", false}, {"Granny Knuckles", true},
    {"Earwax Ernie", false},       {"Lumpy Lou", false},
};

// A fight lives only here, from the meeting to the return to the main menu.
struct FightState {
  const Opponent* Who = nullptr;
  int32_t OpponentGloobies = 0;
  int16_t Score = 0;
  int32_t Punch = 0;
};

// How a fight turn ended.
enum class Outcome { Won, OpponentTurn };

// One punch of the player, shown with the opponent's name.
void ThrowPunch(FightState& f) {
  f.Punch = static_cast<int32_t>(RandomBelow(20) + 31);
  DoorWriteLn("\r\n" + ColorCode(12) + "You hit " + f.Who->Name + " for " + util::IntToStr(f.Punch) + " gloobies!");
}

// The prize for a won fight.
void PlayerWins(const FightState& f) {
  auto prize = static_cast<int32_t>(RandomBelow(200) + 1);
  DoorWriteLn("\r\n\n" + ColorCode(5) + "You won this fight! Good! You got " + util::IntToStr(prize) + " gloobies from " +
              f.Who->Name);
  AddGloobies(prize);
  services::Pause(0);
}

// The player tries to rob the opponent in the middle of the fight; one in four works.
void StealDuringFight(const FightState& f) {
  uint32_t roll = RandomBelow(4) + 1;
  auto amount = static_cast<int32_t>(RandomBelow(115) + 6);
  if (roll == 4) {
    DoorWriteLn("\r\nYou managed to get " + util::IntToStr(amount) + " gloobies from " + f.Who->Name);
    AddGloobies(amount);
    services::Pause(0);
    return;
  }
  DoorWriteLn("\r\n\nYou were not successful in stealing Gloobies! You lose " + util::IntToStr(amount) +
              " Gloobies!");
  services::Pause(0);
  AddGloobies(-amount);
}

// The player gives up; half the time the opponent gets a last hit in.
void GiveUp(const FightState& f) {
  DoorWriteLn("\r\n\n");
  uint32_t roll = RandomBelow(2) + 1;
  if (roll == 2) {
    auto amount = static_cast<int32_t>(RandomBelow(45) + 1);
    DoorWriteLn(std::string(f.Who->Name) + " hits you for " + util::IntToStr(amount) +
                " gloobies before releasing you!");
    AddGloobies(-amount);
  } else {
    DoorWriteLn(std::string(f.Who->Name) + " liked ya and let ya go.");
  }
  services::Pause(0);
}

// Asks the player what to do next until the key is P, G or S; returns that key.
uint8_t PlayerChoice() {
  for (;;) {
    DoorWrite(ColorCode(12) + "(" + ColorCode(7) + "P" + ColorCode(12) + ")" + ColorCode(6) + "unch  " + ColorCode(12) + "(" + ColorCode(7) +
              "G" + ColorCode(12) + ")" + ColorCode(6) + "ive up  " + ColorCode(12) + "(" + ColorCode(7) + "S" + ColorCode(12) + ")" +
              ColorCode(6) + "teal Gloobies:" + ColorCode(7) + " ");
    uint8_t key = util::UpCaseChar(door::DoorReadKey());
    Game.LastKey = key;
    if (key == 'P' || key == 'G' || key == 'S') return key;
    DoorWriteLn("");
  }
}

// The punches after the first one, each answered by the opponent until somebody is done.
void Exchange(FightState& f, Outcome first) {
  Outcome outcome = first;
  for (;;) {
    if (outcome == Outcome::Won) {
      PlayerWins(f);
      return;
    }
    auto blow = static_cast<int32_t>(RandomBelow(22) + 5);
    AddGloobies(-blow);
    DoorWriteLn(std::string(f.Who->Name) + " hits you for " + util::IntToStr(blow) + " gloobies!");
    PlayerRecord& p = DataFiles.CurrentPlayer;
    if (p.Gloobies <= 0) {
      DoorWriteLn("\r\n" + ColorCode(12) + "Sorry to be the one to tell you this, " + p.Handle + ", but you are out" +
                  " of Gloobies. Please get some more before trying to fight anyone again.");
      services::Pause(0);
      return;
    }
    DoorWriteLn("\r\n\n");
    uint8_t choice = PlayerChoice();
    if (choice == 'G') {
      GiveUp(f);
      return;
    }
    if (choice == 'S') {
      StealDuringFight(f);
      return;
    }
    ThrowPunch(f);
    f.Score = static_cast<int16_t>(f.Score - f.Punch);
    outcome = f.Score <= -43 ? Outcome::Won : Outcome::OpponentTurn;
  }
}

}  // namespace

// The fight, from the main menu's key F until the player is back at the main menu.
void Fight() {
  FightState f;
  uint32_t n = RandomBelow(20) + 1;
  f.Who = &kOpponents[n - 1];
  f.OpponentGloobies = static_cast<int32_t>(RandomBelow(74) + 6);
  const bool she = f.Who->Female;

  DoorWriteLn(ColorCode(5) + "F" + ColorCode(3) + "-Fight Someone");
  DoorWriteLn("\n\n" + ColorCode(12) + f.Who->Name + " wants to kick your butt. ");
  DoorWrite(she ? "She has " : "He has ");
  DoorWrite(util::IntToStr(f.OpponentGloobies) + " gloobies, and ");
  DoorWrite(she ? "she" : "he");
  DoorWrite(" does not look friendly!");

  for (;;) {
    DoorWrite(std::string("\r\nDo you wish to fight ") + (she ? "her" : "him") + "(y/n)? ");
    uint8_t key = util::UpCaseChar(door::DoorReadKey());
    Game.LastKey = key;
    if (key == 'Y') break;
    if (key == 'N') {
      services::Pause(0);
      return;
    }
  }

  DoorWriteLn(ColorCode(7) + "\r\nYou get the first punch");
  ThrowPunch(f);
  f.Score = static_cast<int16_t>(f.Punch - f.OpponentGloobies);
  Exchange(f, f.Score >= -43 && f.Score <= -1 ? Outcome::Won : Outcome::OpponentTurn);
}

}  // namespace game
