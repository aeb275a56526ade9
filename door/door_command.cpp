#include "door/door.h"
#include "door/check.h"
#include "door/door_steps.h"
#include "door/start_file.h"
#include "door/sysop_log.h"
#include "door/time_grant.h"
#include "bbsdata/config.h"
#include "bbsdata/block_io.h"
#include "bbsdata/user_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

// QUILMARK BEGIN: the start time, dated, in the node's start-time file.
static void RecordStartTime() {
    // Static: the log's exit handler names the file of a runtime error.
    static char name[kStartTimeFileNameCapacity];
    if (!OpenConfigNamingStartFile(name)) Refuse(kConfigMissing);
    ClockReading now = ReadClock();
    // An existing file is rewritten in place: no DOS cluster allocated or
    // freed, so a power cut cannot leave it on a free one.
    bool exists = OpenStartFile(name, true);
    if (exists) {
        ReadStartFile();
        FinishUnfinishedGrant(now.date, now.time);
    }
    CloseConfig();
    if (!exists) CreateStartFile(name);

    FillBytes(&Start, 0, sizeof Start);
    Start.hour = now.time.hour;
    Start.minute = now.time.minute;
    Start.dated = true;
    Start.date = now.date;
    IoResult result = WriteStartFile(BlockWrite);
    // Closed even after a failed write: DOS would write an open file's
    // entry back at exit, over the delete.
    IoResult closed = CloseStartFile();
    if (result == kIoOk) result = closed;
    if (result != kIoOk) {
        // No later END may credit from what is left of an older start time.
        DosDelete(name);
        RunError(result);
    }
}

// The keywords, each ending with a NUL, and an empty one after the last;
// their first letters tell them apart.
static const char kKeywords[] = "BEGIN\0END\0CHECK\0REPORT\0HELP\0/?\0";

// The keyword the word is; the empty one for any other word.
static const char* FindKeyword(const char* word) {
    const char* keyword = kKeywords;
    while (*keyword && !IsKeyword(word, keyword)) keyword += TextLength(keyword) + 1;
    return keyword;
}

static void ShowHelp() {
    ConsoleRestoreNormalColour();
    ConsoleWriteLines(kHelpText);
}

void DoorMain() {
    ConsoleStart();
    DetectMultitasker();
    // The critical-error handler's Fail answer and the sharing modes.
    if (DosVersion < kLeastDosVersion) {
        ConsoleWriteLine(kOldDosText);
        Halt(kExitOldDos);
    }
    InitConfig();
    InitSharedFileLayer();
    InitUserFiles();

    ConsoleClear();
    char typed[kShownWordCapacity + 1];
    GetFirstArgument(typed, sizeof typed);
    ConsoleSetColour(kColourLightMagenta, false);
    ConsoleWriteLine(kBannerText);

    static_assert(kShownWordCapacity > sizeof "REPORT", "a word cut to its capacity is longer than any keyword");
    const char* keyword = FindKeyword(typed);
    if (*keyword == 'B' || *keyword == 'E') {
        StartSysopLog(keyword);
        if (*keyword == 'B') RecordStartTime();
        else GrantElapsedTime();
    } else if (*keyword == 'C') {
        CheckDoor();
    } else if (*keyword == 'R') {
        ReportLog();
    } else if (*keyword) {
        ShowHelp();  // HELP or /?
    } else if (typed[0]) {
        // A mistyped keyword must not pass for a run that did its work.
        StartSysopLog(typed);
        ConsoleSetColour(kColourLightRed, false);
        ReportLine[0] = 0;
        Say(kUnknownKeywordText, typed);
        EndLine();
        ConsoleRestoreNormalColour();
        Halt(kExitUnknownKeyword);
    }

    ConsoleRestoreNormalColour();
    Halt(kExitDone);
}
