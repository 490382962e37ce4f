// Reading a small file whole, such as the kernel's files under /proc.
#pragma once
#include <string>

namespace platform {

// The bytes of the file; empty when it cannot be opened or read. Read with open and read,
// not the C++ streams: their locale machinery would be set up in every node and stay in
// its memory for a few lines read at the start.
std::string ReadWholeFile(const std::string& path);

}  // namespace platform
