// The door command: start-up, banner, keyword dispatch, the start time
// (BEGIN) and the time grant (END).
#pragma once
#include "platform/types.h"

enum : uint16_t {
    // One letter more than the longest keyword: a longer word, cut here,
    // still matches none.
    kKeywordCapacity = 6,
    kStartTimeFileNameCapacity = 16,
    kLeastDosVersion = 0x030A,  // 3.10
};
static_assert(kStartTimeFileNameCapacity >= sizeof "QUIL-32768.DAT", "the longest node number fits");

// The program's entry: every module's start-up step, then the command.
// Always ends by halting.
[[noreturn]] void DoorMain();

void RecordStartTime();
void GrantElapsedTime();

// Clears the screen and writes the lines in the colour, restores the
// normal colour, closes CONFIG.SL2 and halts with exit code 0.
[[noreturn]] void Refuse(uint8_t colour, bool blink, const char* line1, const char* line2);

// Opens CONFIG.SL2 (or refuses) and names this node's start-time file.
void OpenConfigForStartTime(char* name);
