// The door command: start-up, banner, keyword dispatch, the start time
// (BEGIN) and the time grant (END).
#pragma once
#include "platform/files.h"
#include "platform/types.h"

enum : uint16_t {
    // The first argument is taken up to this many characters: enough to
    // name a mistyped keyword, and longer than any keyword, so a longer
    // word, cut here, still matches none.
    kShownWordCapacity = 20,
    kLeastDosVersion = 0x030A,  // 3.10
};

// The program's entry: every module's start-up step, then the command.
// Always ends by halting.
[[noreturn]] void DoorMain();

// QUILMARK REPORT: the log QUILLOG names, summed per day and caller
// record, with its refusals and errors counted; writes nothing.
void ReportLog();
