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
    kStartTimeFileNameCapacity = 16,
    kLeastDosVersion = 0x030A,  // 3.10
};
static_assert(kStartTimeFileNameCapacity >= sizeof "QUIL-32768.DAT", "the longest node number fits");

// The program's entry: every module's start-up step, then the command.
// Always ends by halting.
[[noreturn]] void DoorMain();

// Whether the typed word is the keyword (in capitals), the word in
// capitals or not.
bool IsKeyword(const char* typed, const char* keyword);

void RecordStartTime();
// Writes ReportLine to the open file unless result is already a failure,
// and closes it: the first failure, a short write being 101.
IoResult WriteLineAndClose(DosHandle handle, IoResult result);
void GrantElapsedTime();

// Names this node's start-time file (QUIL<node>.DAT) into name.
void StartTimeFileName(int16_t node, char* name, uint16_t capacity);

// Clears the screen in the normal colour and writes the lines in the colour (blinking with
// kRefusalBlinks added), restores the normal colour, closes CONFIG.SL2
// and halts with exit code 0.
enum : uint8_t { kRefusalBlinks = 0x80 };
[[noreturn]] void Refuse(uint8_t colour, const char* line1, const char* line2);

// Opens CONFIG.SL2 (or refuses) and names this node's start-time file.
void OpenConfigForStartTime(char* name);

// The node's next BEGIN or END, before anything else: a grant that a power
// cut left unfinished in the start-time file (door/start_file.h) is
// finished, logged, and the start time marked used. CHECK only shows it.
void FinishUnfinishedGrant(CalendarDate today, DosTime now);

// QUILMARK CHECK: END's steps with nothing written; each step's facts
// are shown as END reads them, and its refusal under "END now:" without
// clearing the screen. Exit code 0 when END would grant now,
// kExitCheckWouldRefuse when it would refuse, otherwise the code END
// would end with. CheckOnly is set by the dispatch.
extern bool CheckOnly;
void CheckDoor();
// The facts of each step, shown only by CHECK; ShowGrant then halts.
// The names CONFIG.SL2 was looked for as, right after the search.
void ShowConfigSearch();
void ShowConfigFacts();
void ShowStartTime(const char* name, DosTime now);
void ShowGrant(uint16_t minutes);
void ShowEndNow();

// QUILMARK REPORT: the log QUILLOG names, summed per day and caller
// record, with its refusals and errors counted; writes nothing.
void ReportLog();
