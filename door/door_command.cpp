#include "door/door.h"
#include "door/sysop_log.h"
#include "bbsdata/config.h"
#include "bbsdata/io_error_exit.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

static const char kBanner[] = "Quillmark v1.2 - time spent in the featured door is given back";

void UpperCaseAscii(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
}

void StartTimeFileName(int16_t node, char* name, uint16_t capacity) {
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
    Halt(CheckOnly ? kCheckRefusalExit : 0);
}

void RefuseConfigMissing() {
    Refuse(kColourLightRed, true, "The CONFIG.SL2 file could not be opened!", nullptr);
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

void DoorMain() {
    ConsoleStart();
    DetectMultitasker();
    // The critical-error handler's Fail answer and the sharing modes.
    if (DosVersion < kLeastDosVersion) {
        ConsoleWriteLine("QUILMARK needs DOS 3.1 or later.");
        Halt(10);
    }
    InitConfig();
    InitSharedFileLayer();
    InitUserFiles();

    ConsoleClear();
    char keyword[kKeywordCapacity + 1];
    GetFirstArgument(keyword, sizeof keyword);
    UpperCaseAscii(keyword);
    ConsoleSetColour(kColourLightMagenta, false);
    ConsoleWriteLine(kBanner);

    CheckOnly = TextEquals(keyword, "CHECK");
    if (TextEquals(keyword, "BEGIN")) {
        StartSysopLog(" BEGIN");
        RecordStartTime();
    } else if (TextEquals(keyword, "END")) {
        StartSysopLog(" END");
        GrantElapsedTime();
    } else if (CheckOnly) {
        CheckDoor();
    }

    ConsoleRestoreNormalColour();
    Halt(0);
}
