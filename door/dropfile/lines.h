// The line reader shared by the text drop-file layouts: a drop file read line by line as
// skipped lines, texts, numbers and values of texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dosfile.h"

namespace dropfile {

constexpr size_t kScratchTextMax = 255;
constexpr uint8_t kUnableToOpenAttr = 0x0C;  // light red
// The most of a drop file that is read (a drop file is a few hundred bytes); the rest is
// taken as its end.
constexpr size_t kDropFileMaxBytes = 1024 * 1024;

// One open drop file. A line ends with CR LF, a lone LF or a lone CR; a ^Z (1Ah) ends the
// file. Lines of any length are read through the fixed buffer and cut to their destination;
// the buffer is small, since it lives on the stack of the start-up, whose deepest point stays
// in the memory of a node all through the call.
struct DropFile {
  platform::DosFile File;
  uint8_t Buffer[512] = {};
  size_t Pos = 0;
  size_t Len = 0;
  size_t Taken = 0;     // bytes read from the file so far
  bool AtEnd = false;   // the end of the data, a ^Z or a read error has been reached
  bool Failed = false;  // a number line held no number: every later read gives 0 or an empty text
  uint32_t LineEnds = 0;  // line ends taken so far (CR LF counts once)
  bool InLine = false;    // characters of a line without its line end have been taken
  bool AfterCr = false;   // the last byte taken was a CR (an LF next ends no further line)
};

// Opens the drop file at path, exactly as given, for reading; false when the path is empty,
// is not a regular file (a directory, a device, a FIFO) or cannot be opened.
bool OpenDropFile(DropFile& file, const std::string& path);
void CloseDropFile(DropFile& file);

// Opens the drop file or ends the program: "Unable to open " path "!" in light red on the
// local console only, then exit code 2.
void OpenDropFileOrHalt(DropFile& file, const std::string& path);
[[noreturn]] void UnableToOpen(const std::string& path);

// True at the end of the file (nothing but a ^Z or nothing at all is left), and always
// once a number read has failed.
bool DropFileEof(DropFile& file);

// How many lines the reads have gone into so far: at the end of the file, the lines it has.
uint32_t DropFileLines(const DropFile& file);
// Tells the sysop that the file ended before the line that holds the caller's time (name is
// the layout, DOOR.SYS), so that the short session that follows does not look like a
// caller's expired time.
void SayEndedBeforeTime(const DropFile& file, const std::string& name);

// Passes over the rest of the current line, its line end included.
void SkipLine(DropFile& file);
// The characters up to the line end, at most capacity of them; the rest of the line is passed over.
std::string ReadText(DropFile& file, size_t capacity);
// A line read as text into a caller record field (at most 79 characters), its control
// characters dropped: the names reach the caller's screen, where they would drive it.
std::string ReadName(DropFile& file);
// Blanks, control characters and line ends are passed over, then the characters up to the
// next blank or control character are taken as a signed decimal number and the rest of
// that line is passed over. At the end of the file it is 0; a token that is not a number
// gives 0 and fails the file.
int32_t ReadNumber(DropFile& file);

// A line's text taken as a whole number: leading and trailing blanks passed over, the rest a
// signed decimal number, or 0.
int32_t TextValue(const std::string& text);
// Like TextValue, but tells whether the text was a number that fits in [lo, hi].
bool ParseTextValue(const std::string& text, int32_t lo, int32_t hi, int32_t& value);

// The low 16 bits of a number, as a 16-bit field keeps it.
int16_t Low16(int32_t n);
// The low 8 bits of a number, as an 8-bit field keeps it.
uint8_t Low8(int32_t n);
// The larger of the two times wins and the other unit follows from it.
void LargerTimeWins(int32_t& secondsLeft, int32_t& minutesLeft);

}  // namespace dropfile
