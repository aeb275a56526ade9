#include "door/door.h"
#include "door/sysop_log.h"
#include "bbsdata/config.h"
#include "bbsdata/block_io.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

static void UpperCaseAscii(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
}

static void StartTimeFileName(int16_t node, char* name, uint16_t capacity) {
    ReportLine[0] = 0;
    Say("QUIL\1.DAT", node);
    CopyText(name, capacity, ReportLine);
    ReportLine[0] = 0;
}

void Refuse(uint8_t colour, const char* line1, const char* line2) {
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
    if (!OpenConfig()) RefuseConfigMissing();
    StartTimeFileName(ConfigNodeNumber(), name, kStartTimeFileNameCapacity);
}

static void StopOnError(IoResult result) {
    if (result != kIoOk) RunError(result);
}

IoResult WriteLineAndClose(DosHandle handle, IoResult result) {
    uint16_t length = TextLength(ReportLine);
    uint16_t done = 0;
    if (result == kIoOk) result = DosWrite(handle, ReportLine, length, &done);
    if (result == kIoOk && done != length) result = kIoDiskFull;
    IoResult closed = DosClose(handle);
    return result != kIoOk ? result : closed;
}

void RecordStartTime() {
    char name[kStartTimeFileNameCapacity];
    OpenConfigForStartTime(name);
    DosTime now = DosGetTime();
    CloseConfig();

    DosHandle handle;
    FailStopFile = name;
    StopOnError(DosCreate(name, &handle));
    // The start-time file's text: the hour and the minute, a line each.
    Say("\1\r\n\1\r\n", now.hour, now.minute);
    // Closed even after a failed write: DOS would write an open file's
    // entry back at exit, over the delete.
    IoResult result = WriteLineAndClose(handle, kIoOk);
    if (result != kIoOk) {
        // The create emptied any older start time: no later END may
        // credit from what is left.
        DosDelete(name);
        RunError(result);
    }
}

// The keywords, each ending with a NUL, in the order of their numbers.
static const char kKeywords[] = "BEGIN\0END\0CHECK\0HELP\0/?\0";
enum : uint8_t { kBegin, kEnd, kCheck, kHelp, kQuestionMark };

// The keyword's number; one past the last for any other word.
static uint8_t KeywordIndex(const char* word) {
    uint8_t index = 0;
    for (const char* keyword = kKeywords; *keyword; keyword += TextLength(keyword) + 1, ++index)
        if (TextEquals(word, keyword)) break;
    return index;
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
    char keyword[kKeywordCapacity + 1];
    GetFirstArgument(keyword, sizeof keyword);
    UpperCaseAscii(keyword);
    ConsoleSetColour(kColourLightMagenta, false);
    ConsoleWriteLine(kBannerText);

    static_assert(kKeywordCapacity == sizeof "BEGIN", "one letter more than the longest keyword");
    uint8_t command = KeywordIndex(keyword);
    CheckOnly = command == kCheck;
    if (command <= kEnd) {
        StartSysopLog(keyword);
        if (command == kBegin) RecordStartTime();
        else GrantElapsedTime();
    } else if (CheckOnly) {
        CheckDoor();
    } else if (command <= kQuestionMark) {
        ShowHelp();
    }

    ConsoleRestoreNormalColour();
    Halt(kExitDone);
}
