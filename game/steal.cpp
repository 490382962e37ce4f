// Menu key 1: stealing Gloobies from one of eight targets, nine attempts a day.
#include <string>

#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/term/output.h"
#include "game/actions.h"
#include "game/game.h"
#include "game/playerfile.h"
#include "services/status.h"
#include "util/text.h"

namespace game {

namespace {

using term::DoorRepeat;
using term::DoorWrite;
using term::DoorWriteLn;

constexpr uint8_t kStealsPerDay = 9;
constexpr uint8_t kDonorVisitsPerDay = 2;

using term::ColorCode;

// Which of the four result lines a target ends with.
enum class ResultLine { OnlyHave, YaGot, YaOnlyGot, DudeLook };

// The names sit in the table, not pointed to: a table of pointers is written at every start.
struct StealTarget {
  char DisplayName[32];
  char ShortName[16];
  int Direction;  // +1 the player gains the amount, -1 the player loses it
  ResultLine Result;
};

const StealTarget kTargets[8] = {
    {"Your Drunk Uncle Melvin", "Uncle Melvin", -1, ResultLine::OnlyHave},
    {"The Old Lady at the Bus Stop", "Old Lady", +1, ResultLine::OnlyHave},
    {"Big Bubba the Biker", "Big Bubba", -1, ResultLine::OnlyHave},
    {"The Snot-Nosed Kid Next Door", "Snot-Nosed Kid", +1, ResultLine::YaGot},
    {"The Nerd at the Computer Store", "Nerd", +1, ResultLine::YaGot},
    {"The Fat Mall Cop", "Mall Cop", -1, ResultLine::OnlyHave},
    {"The Sleazy Guy in the Alley", "Sleazy Guy", +1, ResultLine::YaOnlyGot},
    {"Rich Old Mrs. Moneybags", "Mrs. Moneybags", +1, ResultLine::DudeLook},
};

// Where the steal menu goes after a step.
enum class StealNext { Entry, Again, MainMenu };

// The player now playing.
PlayerRecord& Player() { return DataFiles.CurrentPlayer; }

// The line that shows the player's Gloobies after a target.
void WriteResultLine(ResultLine kind) {
  std::string g = util::IntToStr(Player().Gloobies);
  switch (kind) {
    case ResultLine::OnlyHave:
      DoorWriteLn(ColorCode(12) + "You only have " + g + " Gloobies left!");
      break;
    case ResultLine::YaGot:
      DoorWriteLn(ColorCode(12) + "Ya got " + g + " Gloobies now!");
      break;
    case ResultLine::YaOnlyGot:
      DoorWriteLn(ColorCode(12) + "Ya only got " + g + " Gloobies now!");
      break;
    case ResultLine::DudeLook:
      DoorWriteLn(ColorCode(12) + "Dude, look! you now have " + g + " gloobies now!");
      break;
  }
}

// The story of targets 1 to 7, each stating the amount.
void WriteNarrative(int target, const std::string& amount) {
  const std::string c = ColorCode(11);
  switch (target) {
    case 1:
      DoorWriteLn(c + "You sneak up on Uncle Melvin, but his pockets hold nothing but lint and");
      DoorWriteLn("half a pickle. He burps in your face and swipes " + amount + " Gloobies from YOU!");
      break;
    case 2:
      DoorWriteLn(c + "You grab for her purse, trip over her walker and land face first in a puddle.");
      DoorWriteLn("She feels so sorry for you she gives you " + amount + " Gloobies and a butterscotch.");
      break;
    case 3:
      DoorWriteLn(c + "Big Bubba cracks his knuckles: \"Gimme yer Gloobies or I sit on yer face!\"");
      for (int i = 0; i < 4; ++i) {
        door::DelaySeconds(1);
        DoorWrite(".");
      }
      DoorWriteLn("WHUMP! He sat on you anyway and took " + amount + " Gloobies. You smell like butt.");
      break;
    case 4:
      DoorWriteLn(c + "The kid says he'll pay if you teach him how to make armpit farts.");
      DoorWriteLn("After an hour of squishy noises you walk off with " + amount + " of his Gloobies.");
      break;
    case 5:
      DoorWriteLn(c + "You give the nerd a wedgie so big his undies reach his ears. He hands over");
      DoorWriteLn(amount + " Gloobies and you run like heck before his mommy shows up!");
      break;
    case 6:
      DoorWriteLn(c + "The mall cop catches you with your hand in the fountain and body-slams you.");
      DoorWriteLn("He fines you " + amount + " Gloobies and uses them to buy himself six donuts.");
      break;
    case 7:
      DoorWriteLn(c + "\"Psst! Hey, " + Player().Handle + "!\" hisses the Sleazy Guy.");
      DoorWriteLn("\"I'll give ya " + amount + " Gloobies for them stinky socks yer wearin'.\" SOLD!");
      break;
    default:
      break;
  }
}

// A target from 1 to 7: draw, story, change, result, pause.
StealNext OrdinaryTarget(int target) {
  const StealTarget& t = kTargets[target - 1];
  DoorWriteLn(ColorCode(5) + std::to_string(target) + ColorCode(3) + "-" + t.ShortName + "\r\n" + (target == 1 ? "\n" : ""));
  auto amount = static_cast<int32_t>(RandomBelow(123) + 1);
  WriteNarrative(target, util::IntToStr(amount));
  AddGloobies(t.Direction * amount);
  WriteResultLine(t.Result);
  services::Pause(0);
  return StealNext::Again;
}

// Target 8, who pays well but only twice a day; a third visit costs another attempt.
StealNext DonorTarget() {
  const StealTarget& t = kTargets[7];
  DoorWriteLn(ColorCode(5) + "8" + ColorCode(3) + "-" + t.ShortName + "\r\n");
  auto amount = static_cast<int32_t>(RandomBelow(75) + 76);
  PlayerRecord& p = Player();
  if (p.DonorVisitsToday < 255) ++p.DonorVisitsToday;
  if (p.DonorVisitsToday > kDonorVisitsPerDay) {
    DoorWriteLn(ColorCode(12) + "Mrs. Moneybags whacks you with her purse. You've milked her enough today!");
    services::Pause(0);
    return StealNext::Entry;
  }
  DoorWriteLn(ColorCode(4) + "\nMrs. Moneybags thinks you're her long-lost grandson and pinches your cheek.\r\n" +
              "She stuffs " + util::IntToStr(amount) + " Gloobies down the front of your pants. Ewww, but SCORE!");
  AddGloobies(amount);
  WriteResultLine(t.Result);
  services::Pause(0);
  return StealNext::Again;
}

// The steal entry: counts the attempt, shows the targets and takes the choice.
StealNext StealEntry() {
  PlayerRecord& p = Player();
  if (p.StealsToday >= kStealsPerDay) {
    DoorWriteLn("\r\n" + ColorCode(2) + "Sorry, you have stolen enough gloobies today. Please try again tomorrow, " +
                "\r\n" + p.Handle + "...\r\n\n" + ColorCode(2) + "\n");
    services::Pause(0);
    return StealNext::MainMenu;
  }
  ++p.StealsToday;

  DoorWriteLn("\x0C\n" + ColorCode(5) + "Who do you wish to steal gloobies from?\r\n");
  for (int i = 0; i < 8; ++i)
    DoorWriteLn(ColorCode(7) + std::to_string(i + 1) + ColorCode(12) + ") " + ColorCode(12) + kTargets[i].DisplayName);
  DoorWrite(ColorCode(12) + "\r\nCommand> ");

  for (;;) {
    uint8_t key = util::UpCaseChar(door::DoorReadKey());
    Game.LastKey = key;
    DoorRepeat(" ", 20);
    DoorRepeat("\b", 20);
    if (key >= '1' && key <= '7') return OrdinaryTarget(key - '0');
    if (key == '8') return DonorTarget();
    if (key == '\r') {
      DoorWriteLn(ColorCode(5) + "CR" + ColorCode(3) + "-Quit");
      return StealNext::MainMenu;
    }
    if (key == 'Q') {
      DoorWriteLn(ColorCode(5) + "Q" + ColorCode(3) + "-Quit");
      return StealNext::MainMenu;
    }
    DoorRepeat("\b", 30);
    DoorRepeat(" ", 9);
    DoorWrite(ColorCode(8) + KeyEcho(key) + "-Invalid Command");
  }
}

// After a target: the last attempt of the day, or the question whether to go on.
StealNext StealAgain() {
  if (Player().StealsToday >= kStealsPerDay) {
    DoorWriteLn("\x0C\r\n\n" + ColorCode(1) + "Sorry, but that was your last attempt to steal gloobies for today.");
    services::Pause(0);
    return StealNext::MainMenu;
  }
  DoorWrite("\r\n" + ColorCode(7) + "Steal Gloobies from somebody else [Yes]? ");
  for (;;) {
    uint8_t key = util::UpCaseChar(door::DoorReadKey());
    Game.LastKey = key;
    if (key == 'Y' || key == '\r') {
      DoorWriteLn("Yes\r\n");
      return StealNext::Entry;
    }
    if (key == 'N') {
      DoorWriteLn("No!\r\n");
      return StealNext::MainMenu;
    }
  }
}

}  // namespace

// The steal menu, from the main menu's key 1 until the player is back at the main menu.
void StealMenu() {
  StealNext next = StealNext::Entry;
  while (next != StealNext::MainMenu) next = next == StealNext::Entry ? StealEntry() : StealAgain();
}

}  // namespace game
