/*
 * Reads and advances the stamp file that tells nodes of a replaced player file; neither function
 * returns an error to its caller.
 */
#include "game/generation.h"

#include <string>

#include "platform/dos.h"
#include "platform/dosfile.h"
#include "platform/sysopnote.h"

namespace game {

uint32_t ReadGeneration() {
  // Stays 0 when there is no stamp to read, so the read's result is not checked.
  uint32_t value = 0;
  platform::DosReadStamp(kGenerationFileName, value);
  return value;
}

void AdvanceGeneration() {
  uint32_t value = 0;
  const uint16_t err = platform::DosAdvanceStamp(kGenerationFileName, value);
  if (err == platform::kDosOk) return;
  std::string dir;
  platform::GetCurrentDir(dir);
  platform::TellSysop(std::string(kGenerationFileName) + " in " + dir + " could not be counted on: " +
                      platform::DosErrorText(err) + "; nodes on other machines may not see the new player file at once");
}

}  // namespace game
