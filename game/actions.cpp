// Main-menu keys 2 to 6: five short scenes, most of them limited per day.
#include "game/actions.h"

#include <cstdint>
#include <limits>
#include <string>

#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/term/output.h"
#include "game/game.h"
#include "game/playerfile.h"
#include "services/status.h"
#include "util/text.h"

namespace game {

namespace {

using term::DoorWrite;
using term::DoorWriteLn;

constexpr uint8_t kOddJobsPerDay = 1;
constexpr uint8_t kMallVisitsPerDay = 6;
constexpr uint8_t kLuckyFindsPerDay = 1;
constexpr int32_t kMallChoice1 = 32;
constexpr int32_t kMallChoice3 = 94;
constexpr int32_t kLuckyFindPrize = 200;
constexpr int32_t kDoctorFee = 40;

using term::ColorCode;

// The player now playing.
PlayerRecord& Player() { return DataFiles.CurrentPlayer; }

// The echo of the menu key with the action's label.
void Heading(char key, const std::string& label) { DoorWriteLn(ColorCode(5) + key + ColorCode(3) + "-" + label); }

// The echo of a mall choice, colours the other way round from a heading.
void ChoiceEcho(char key, const std::string& name) { DoorWriteLn(ColorCode(3) + key + ColorCode(5) + "-" + name); }

// Adds one use to a day counter; it stops at the top of its byte instead of wrapping to 0.
void CountUse(uint8_t& counter) {
  if (counter < std::numeric_limits<uint8_t>::max()) ++counter;
}

}  // namespace

// Changes the player's Gloobies; a sum beyond 32 bits stops at the limit instead of wrapping.
void AddGloobies(int32_t delta) {
  int64_t g = static_cast<int64_t>(Player().Gloobies) + delta;
  if (g > std::numeric_limits<int32_t>::max()) g = std::numeric_limits<int32_t>::max();
  if (g < std::numeric_limits<int32_t>::min()) g = std::numeric_limits<int32_t>::min();
  Player().Gloobies = static_cast<int32_t>(g);
}

// A night of partying that always pays 51 to 150 Gloobies.
void NightOut() {
  PlayerRecord& p = Player();
  Heading('2', "Party All Night");
  CountUse(p.NightsOutToday);
  auto amount = static_cast<int32_t>(RandomBelow(100) + 51);
  std::string a = util::IntToStr(amount);

  DoorWriteLn("\n" + ColorCode(1) + "Your pal Dwayne calls: \"Dude! Party at Tina's! She pays " + a +
              " Gloobies to anybody\r\nwho can burp the whole alphabet!\"\r\n" +
              "You put on your least stinky shirt and head over there.");
  services::Pause(0);

  DoorWrite("\x0C" + ColorCode(5) + "You chug a two-liter of cola in front of the whole party");
  door::DelaySeconds(1);
  DoorWrite("\r\nYour belly gurgles...");
  door::DelaySeconds(2);
  DoorWriteLn(" BUUUURRRRRRP! A-B-C-D-E-F-G... all the way to Z!");
  DoorWriteLn(ColorCode(6) + p.Handle + ": \"Beat THAT, ya bunch of amateurs!\"");
  DoorWriteLn(ColorCode(7) + "Everybody barfs from the smell, and Tina pays up: +" + a + " Gloobies!");
  AddGloobies(amount);
  services::Pause(0);
}

// A lousy job that pays 1 to 19 Gloobies, once a day.
void OddJob() {
  PlayerRecord& p = Player();
  Heading('3', "Do an Odd Job");
  if (p.OddJobsToday >= kOddJobsPerDay) {
    DoorWriteLn("\n" + ColorCode(6) + "You already did your odd job today. Your back is still killing ya!");
    services::Pause(0);
    return;
  }
  CountUse(p.OddJobsToday);
  auto amount = static_cast<int32_t>(RandomBelow(19) + 1);
  DoorWriteLn("\n\n" + ColorCode(6) + "You spend all afternoon scooping dog poop out of old man Wilson's yard.\r\n" +
              "He pays you a whole " + util::IntToStr(amount) +
              " Gloobies and tells you to wash your hands. Cheapskate!");
  AddGloobies(amount);
  services::Pause(0);
}

// The mall: three choices that pay 32, nothing or 94 Gloobies; six visits a day.
void MallVisit() {
  PlayerRecord& p = Player();
  Heading('4', "Hang Out at the Mall");
  if (p.MallVisitsToday >= kMallVisitsPerDay) {
    DoorWriteLn("\r\n" + ColorCode(4) + "Mall security knows your ugly face by now. No more mall for you today!");
    services::Pause(0);
    return;
  }
  // The visit counts from here, even if the player walks out without choosing.
  CountUse(p.MallVisitsToday);

  DoorWriteLn("\n" + ColorCode(12) + "Ahh, the mall! There are three ways to score Gloobies here, and some pay\r\n" +
              "a lot better than others.");
  DoorWriteLn("\n" + ColorCode(9) + "1) Sell weenies at the Hot Dog Stand\r\n" +
              "2) Fish coins out of the Wishing Fountain");
  // The question goes below the choices at the start of the line, not where the last one ended.
  DoorWrite("3) Enter the Pie Eating Contest at the food court\r" + ColorCode(7) +
            "\nWhich one do ya wanna do? (Q=Quit)>");

  uint8_t key = door::DoorReadKey();
  Game.LastKey = key;
  if (key == '1') {
    ChoiceEcho('1', "Hot Dog Stand");
    DoorWriteLn(ColorCode(1) + "You sling weenies all day long. Some kid barfs on your shoes, but the\r\n" +
                "manager pays you anyway. Nice job, " + p.Handle + "!");
    AddGloobies(kMallChoice1);
    DoorWriteLn(ColorCode(6) + "You NOW have " + util::IntToStr(p.Gloobies) + " Gloobies!");
    services::Pause(0);
  } else if (key == '2') {
    ChoiceEcho('2', "Wishing Fountain");
    DoorWriteLn(ColorCode(1) + "You lean way in for a shiny quarter... SPLASH! You fall in head first.\r\n" +
                "The coins are all glued down. You get nothing but a wet butt.");
    DoorWriteLn(ColorCode(6) + "Oh well, you still have " + util::IntToStr(p.Gloobies) + " Gloobies...");
    services::Pause(0);
  } else if (key == '3') {
    ChoiceEcho('3', "Pie Eating Contest!");
    DoorWriteLn(ColorCode(1) + "You cram 14 cream pies down your face in three minutes, then barf all\r\n" +
                "over the judge. Nobody else can top that, so you WIN!");
    AddGloobies(kMallChoice3);
    DoorWriteLn(ColorCode(6) + "Oh now have " + util::IntToStr(p.Gloobies) + " Gloobies!");
    services::Pause(0);
  }
}

// Digging up 200 Gloobies, once a day.
void LuckyFind() {
  PlayerRecord& p = Player();
  if (p.LuckyFindsToday >= kLuckyFindsPerDay) {
    DoorWriteLn("\r\n" + ColorCode(12) + "Ya can only dig for lucky stuff once a day, ya greedy booger!");
    services::Pause(2);
    return;
  }
  CountUse(p.LuckyFindsToday);
  Heading('5', "Dig Through the Couch");
  DoorWriteLn(ColorCode(12) + "You shove your arm deep into the cushions of the crusty old laundromat couch.\r\n" +
              "Something down there is sticky. Something else is... crinkly?");
  door::DelaySeconds(2);
  DoorWrite("DIG!      ");
  door::DelaySeconds(2);
  DoorWrite("DIG!");
  door::DelaySeconds(5);
  DoorWriteLn("\r\nYou pull out a gooey wallet with 200 Gloobies in it! Finders keepers!");
  AddGloobies(kLuckyFindPrize);
  DoorWriteLn(ColorCode(6) + "Holy Crapola! Ya now go " + util::IntToStr(p.Gloobies) + " Freakin GLOOBIES! Gloobie heaven!");
  services::Pause(0);
}

// The doctor's cure for 40 Gloobies, if the player wants it.
void DoctorVisit() {
  PlayerRecord& p = Player();
  Heading('6', "Go See the Doctor");
  DoorWriteLn("\n" + ColorCode(14) + "Well, " + p.Handle + ", what's wrong with ya this time?");
  DoorWriteLn(ColorCode(15) + "\"Doc, I ate a whole bucket of chili dogs and now my butt sounds like a tuba.\r\n" +
              "And there's this green stuff coming out of my nose!\"");
  DoorWriteLn(ColorCode(14) + "\"Hmm. Yep, that's a nasty case of the Gorbly Gurgles. I got a pill the size\r\n" +
              "of a golf ball that'll fix ya right up. It'll cost ya 40 Gloobies, though.\r\n" +
              "Cash only, and no, I don't want to know where you keep it.\"");
  DoorWrite(ColorCode(7) + "Swallow the giant pill [Yes]? ");
  uint8_t key = util::UpCaseChar(door::DoorReadKey());
  Game.LastKey = key;
  if (key == 'Y' || key == '\r') {
    DoorWriteLn("Yes!");
    AddGloobies(-kDoctorFee);
  } else if (key == 'N') {
    DoorWriteLn("No!");
  }
  services::Pause(0);
}

}  // namespace game
