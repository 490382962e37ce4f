// The player file's generation: a number in a small file of its own beside GORBLYS.DAT that
// every process putting a new player file in place advances while it holds the old file's
// lock. A node tells from it that the file it holds open has been replaced, also where a
// network file system's cache still shows it the old file under the name for a while.
#pragma once
#include <cstdint>

namespace game {

constexpr const char* kGenerationFileName = "GORBLYS.GEN";

// The generation the file says now (0 when it is missing, short or unreadable), read from the
// file, not from anything read before.
uint32_t ReadGeneration();
// Counts the generation on by one and has it on the disk; a failure is told on stderr and
// left at that (the inode check still finds a replaced file where the cache tells the truth).
void AdvanceGeneration();

}  // namespace game
