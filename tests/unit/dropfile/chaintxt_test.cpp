/*
 * Checks how ReadChainTxt fills the caller's record from a CHAIN.TXT file. Each expected result
 * starts from the values the record held before, so a field the reader should leave alone is
 * checked as well. The variants pair an edit of the fixture's lines with the matching change to
 * the expected result, covering local runs, disagreeing times, shifted lines and numbers that fail
 * to read.
 */
#include "door/dropfile/dropfiles.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// What the CHAIN.TXT fixture gives; node, location, password and BBS name stay as they were.
Expected ChainResult() {
  Expected e;
  e.info = BeforeRecord();
  e.info.Alias = "JOHNNY";
  e.info.UserName = "John Smith";
  e.info.SecurityLevel = 110;
  e.info.MinutesLeft = 45;
  // Agrees with the minutes, 45 * 60 = 2700, so neither time overrides the other in the plain
  // fixture.
  e.info.SecondsLeft = 2700;
  e.info.BaudRate = 38400;
  e.info.ComPort = 2;
  e.emulation = 1;
  e.local = false;
  e.limit = 2700;
  return e;
}

// Counts from 1, as the line numbers in the case names do; n must lie between 1 and the number of
// lines. It returns a reference, so assigning to it edits the file's text.
std::string& Line(std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

// Everything from a failed or missing number line on reads as 0.
void NumbersFromHereOnZero(Expected& e, int firstLine) {
  if (firstLine <= 11) e.info.SecurityLevel = 0;
  if (firstLine <= 14) e.emulation = 0;
  if (firstLine <= 15) e.info.MinutesLeft = 0;
  if (firstLine <= 16) e.info.SecondsLeft = 0;
  e.info.BaudRate = 0;
  e.info.ComPort = 0;
  e.local = true;
  // The larger time still wins between what was read before the failure.
  int32_t fromMinutes = e.info.MinutesLeft * 60;
  if (fromMinutes > e.info.SecondsLeft)
    e.info.SecondsLeft = fromMinutes;
  else
    e.info.MinutesLeft = e.info.SecondsLeft / 60;
  e.limit = e.info.SecondsLeft;
}

using ChainTest = DropFileTest;

TEST_F(ChainTest, FixtureAsTheBbsWroteIt) {
  // Fills the record with the earlier values first, so that fields the reader does not touch can
  // be recognised.
  StartFromBefore();
  dropfile::ReadChainTxt(FixturePath("CHAIN.TXT"), dropfile::Caller.DoorInfo);
  ExpectCaller(ChainResult());
}

TEST_F(ChainTest, Variants) {
  using L = std::vector<std::string>;
  const std::vector<VariantCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"line 21 holding 0 is a local run", [](L& l) { Line(l, 21) = "0"; },
       [](Expected& e) {
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"3600 seconds and 90 minutes", [](L& l) { Line(l, 15) = "90"; Line(l, 16) = "3600"; },
       [](Expected& e) {
         e.info.MinutesLeft = 90;
         // 90 minutes are 5400 seconds, more than the 3600 in the file, so the minutes win.
         e.info.SecondsLeft = 5400;
         e.limit = 5400;
       }},
      {"7200 seconds and 90 minutes", [](L& l) { Line(l, 15) = "90"; Line(l, 16) = "7200"; },
       [](Expected& e) {
         // Here the seconds win: 7200 is more than 90 * 60 = 5400, and the minutes are recomputed
         // as 7200 / 60 = 120.
         e.info.MinutesLeft = 120;
         e.info.SecondsLeft = 7200;
         e.limit = 7200;
       }},
      {"plain text caller", [](L& l) { Line(l, 14) = "0"; }, [](Expected& e) { e.emulation = 0; }},
      {"a callsign on line 4 changes nothing", [](L& l) { Line(l, 4) = "N0CALL"; }, nullptr},
      {"an empty line 9 takes its number from line 10 and shifts the rest", [](L& l) { Line(l, 9) = ""; },
       // Line 11 is skipped, 12 read as the level, 15 as the emulation, 16 as the minutes
       // and 17, a directory, fails as the seconds.
       [](Expected& e) {
         e.info.SecurityLevel = 0;
         e.emulation = 45;
         e.info.MinutesLeft = 2700;
         // The failed seconds count as 0, so the misplaced 2700 minutes win: 2700 * 60 = 162000.
         e.info.SecondsLeft = 162000;
         e.info.BaudRate = 0;
         e.info.ComPort = 0;
         e.local = true;
         e.limit = 162000;
       }},
      {"seconds written with decimals: 0 and every later number 0",
       [](L& l) { Line(l, 16) = "2700.00"; }, [](Expected& e) { NumbersFromHereOnZero(e, 16); }},
      {"a word as screen width", [](L& l) { Line(l, 9) = "eighty"; },
       [](Expected& e) { NumbersFromHereOnZero(e, 9); }},
      {"a file that ends after line 13", [](L& l) { l.resize(13); },
       [](Expected& e) { NumbersFromHereOnZero(e, 14); }},
      {"a 100-character alias is cut to 79", [](L& l) { Line(l, 2) = std::string(100, 'a'); },
       [](Expected& e) { e.info.Alias = std::string(79, 'a'); }},
  };
  RunVariants("CHAIN.TXT", "CHAIN.TXT", dropfile::ReadChainTxt, ChainResult(), cases);
}

}  // namespace
