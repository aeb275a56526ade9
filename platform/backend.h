// What each platform backend supplies to the portable parts of the
// platform layer (the halt path). The core never includes it.
#pragma once
#include "platform/types.h"

// Ends the process with the exit code; never returns.
[[noreturn]] void BackendExit(uint8_t exitCode);
// Writes bytes to the process's standard output (DOS handle 1).
void BackendWriteStandardOutput(const char* text, uint16_t length);
// The segment and offset of a code address, for the runtime-error line.
void BackendCodeLocation(const void* address, uint16_t* segment, uint16_t* offset);

// Offered to the host build, which runs the door many times in one
// process: the exit-handler chain and the critical-error end as a freshly
// loaded program has them.
void HaltReset();
