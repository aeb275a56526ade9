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
    name[0] = 0;
    AppendText(name, capacity, "QUIL");
    AppendDecimal(name, capacity, node);
    AppendText(name, capacity, ".DAT");
}

void Refuse(uint8_t colour, bool blink, const char* line1, const char* line2) {
    if (CheckOnly) ShowEndNow();
    else ConsoleClear();
    ConsoleSetColour(colour, blink);
    ConsoleWriteLine(line1);
    if (line2) ConsoleWriteLine(line2);
    ConsoleRestoreNormalColour();
    CloseConfig();
    Halt(CheckOnly ? kExitCheckWouldRefuse : kExitDone);
}

[[noreturn]] static void RefuseConfigMissing() {
    Refuse(kColourLightRed, true, kConfigMissingText, nullptr);
}

void OpenConfigForStartTime(char* name) {
    if (!OpenConfig()) RefuseConfigMissing();
    StartTimeFileName(ConfigNodeNumber(), name, kStartTimeFileNameCapacity);
}

static void StopOnError(IoResult result) {
    if (result != kIoOk) RunError(result);
}

// The start-time file's text: the hour and the minute, a line each.
static char StartTimeText[16];
static_assert(sizeof StartTimeText >= sizeof "23\r\n59\r\n", "the latest time fits");

static void AppendLine(uint8_t value) {
    AppendDecimal(StartTimeText, sizeof StartTimeText, value);
    AppendText(StartTimeText, sizeof StartTimeText, "\r\n");
}

void RecordStartTime() {
    char name[kStartTimeFileNameCapacity];
    OpenConfigForStartTime(name);
    DosTime now = DosGetTime();
    CloseConfig();

    DosHandle handle;
    FailStopFile = name;
    StopOnError(DosCreate(name, &handle));
    StartTimeText[0] = 0;
    AppendLine(now.hour);
    AppendLine(now.minute);
    uint16_t length = TextLength(StartTimeText);
    uint16_t done = 0;
    IoResult result = DosWrite(handle, StartTimeText, length, &done);
    if (result == kIoOk && done != length) result = kIoDiskFull;
    // Closed even after a failed write: DOS would write an open file's
    // entry back at exit, over the delete.
    IoResult closed = DosClose(handle);
    if (result == kIoOk) result = closed;
    if (result != kIoOk) {
        // The create emptied any older start time: no later END may
        // credit from what is left.
        DosDelete(name);
        RunError(result);
    }
}

static void ShowHelp() {
    ConsoleRestoreNormalColour();
    for (const char* line = kHelpText; *line; line += TextLength(line) + 1) ConsoleWriteLine(line);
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
    CheckOnly = TextEquals(keyword, "CHECK");
    if (TextEquals(keyword, "BEGIN")) {
        StartSysopLog(keyword);
        RecordStartTime();
    } else if (TextEquals(keyword, "END")) {
        StartSysopLog(keyword);
        GrantElapsedTime();
    } else if (CheckOnly) {
        CheckDoor();
    } else if (TextEquals(keyword, "HELP") || TextEquals(keyword, "/?")) {
        ShowHelp();
    }

    ConsoleRestoreNormalColour();
    Halt(kExitDone);
}
