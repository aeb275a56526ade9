#include "door/door.h"
#include "door/sysop_log.h"
#include "door/start_file.h"
#include "bbsdata/config.h"
#include "bbsdata/block_io.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

void StartTimeFileName(int16_t node, char* name, uint16_t capacity) {
    ReportLine[0] = 0;
    Say("QUIL\1.DAT", node);
    CopyText(name, capacity, ReportLine);
    ReportLine[0] = 0;
}

void Refuse(uint8_t colour, const char* line1, const char* line2) {
    // Cleared in the normal colour: DOS and the batch file write into the
    // cells as they are left.
    ConsoleRestoreNormalColour();
    if (CheckOnly) ShowEndNow();
    else ConsoleClear();
    ConsoleSetColour(colour & ~kRefusalBlinks, colour & kRefusalBlinks);
    ConsoleWriteLine(line1);
    if (line2) ConsoleWriteLine(line2);
    ConsoleRestoreNormalColour();
    CloseConfig();
    Halt(CheckOnly ? kExitCheckWouldRefuse : kExitDone);
}

[[noreturn]] static void RefuseConfigMissing() {
    Refuse(kColourLightRed | kRefusalBlinks, kConfigMissingText, nullptr);
}

void OpenConfigForStartTime(char* name) {
    bool opened = OpenConfig();
    ShowConfigSearch();
    if (!opened) RefuseConfigMissing();
    StartTimeFileName(ConfigNodeNumber(), name, kStartTimeFileNameCapacity);
}


IoResult WriteLineAndClose(DosHandle handle, IoResult result) {
    if (result == kIoOk) {
        uint16_t length = TextLength(ReportLine);
        uint16_t done = 0;
        result = DosWrite(handle, ReportLine, length, &done);
        if (result == kIoOk && done != length) result = kIoDiskFull;
    }
    IoResult closed = DosClose(handle);
    if (result == kIoOk) result = closed;
    return result;
}

void RecordStartTime() {
    // Named by FailStopFile to the log's exit handler.
    static char name[kStartTimeFileNameCapacity];
    OpenConfigForStartTime(name);
    CalendarDate today = DosGetDate();
    DosTime now = DosGetTime();
    FailStopFile = name;
    // An existing file is rewritten in place: no DOS cluster allocated or
    // freed, so a power cut cannot leave it on a free one.
    bool exists = OpenStartFile(name, true);
    if (exists) {
        ReadStartFile();
        FinishUnfinishedGrant(today, now);
    }
    CloseConfig();
    if (!exists) CreateStartFile(name);

    FillBytes(&Start, 0, sizeof Start);
    Start.hour = now.hour;
    Start.minute = now.minute;
    Start.dated = true;
    Start.date = today;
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

bool IsKeyword(const char* typed, const char* keyword) {
    for (;; ++typed, ++keyword) {
        char c = *typed;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != *keyword) return false;
        if (!c) return true;
    }
}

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
    CheckOnly = *keyword == 'C';
    if (*keyword == 'B' || *keyword == 'E') {
        StartSysopLog(keyword);
        if (*keyword == 'B') RecordStartTime();
        else GrantElapsedTime();
    } else if (CheckOnly) {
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
