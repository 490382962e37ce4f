// Where the large buffers go of which a waiting node uses only the first bytes, or none.
#pragma once

// After the rest of the program's state: between the small state objects such a buffer's
// unused part spreads them over more pages, each of which every node keeps for itself. On
// x86-64 that is the section for large zeroed data, which the linker puts after everything
// else. Only with GCC, which gives it no room in the file; clang would store its zeros.
#if defined(__x86_64__) && !defined(__clang__)
#define GORBLY_LARGE_BUFFER [[gnu::section(".lbss")]]
#else
#define GORBLY_LARGE_BUFFER
#endif
