// The three standard descriptors the rest of the program takes for granted.
#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in
// main: a host that starts the door with one of them closed would otherwise have the next
// file opened (the player file, a wake-up pipe) land there, and a line meant for stderr
// would be written into it.
void OpenMissingStandardDescriptors();

}  // namespace platform
