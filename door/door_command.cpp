#include "door/door.h"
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
    ConsoleClear();
    ConsoleSetColour(colour, blink);
    ConsoleWriteLine(line1);
    if (line2) ConsoleWriteLine(line2);
    ConsoleRestoreNormalColour();
    CloseConfig();
    Halt(0);
}

void RefuseConfigMissing() {
    Refuse(kColourLightRed, true, "The CONFIG.SL2 file could not be opened!", nullptr);
}

static void WriteStartTimeOrStop(DosHandle handle, const char* text) {
    uint16_t length = TextLength(text);
    uint16_t done = 0;
    IoResult result = DosWrite(handle, text, length, &done);
    if (result != kIoOk) RunError(result);
    if (done != length) RunError(kIoDiskFull);
}

void RecordStartTime() {
    if (!OpenConfig()) RefuseConfigMissing();
    DosTime now = DosGetTime();
    char name[kStartTimeFileNameCapacity];
    StartTimeFileName(ConfigNodeNumber(), name, sizeof name);
    CloseConfig();

    DosHandle handle;
    IoResult result = DosCreate(name, &handle);
    if (result != kIoOk) RunError(result);
    char lines[16] = "";
    AppendDecimal(lines, sizeof lines, now.hour);
    AppendText(lines, sizeof lines, "\r\n");
    AppendDecimal(lines, sizeof lines, now.minute);
    AppendText(lines, sizeof lines, "\r\n");
    WriteStartTimeOrStop(handle, lines);
    result = DosClose(handle);
    if (result != kIoOk) RunError(result);
}

void DoorMain() {
    ConsoleStart();
    DetectMultitasker();
    InitConfig();
    InitSharedFileLayer();
    InitUserFiles();

    ConsoleClear();
    char keyword[kKeywordCapacity + 1];
    GetFirstArgument(keyword, sizeof keyword);
    UpperCaseAscii(keyword);
    ConsoleSetColour(kColourLightMagenta, false);
    ConsoleWriteLine(kBanner);

    if (TextEquals(keyword, "BEGIN"))
        RecordStartTime();
    else if (TextEquals(keyword, "END"))
        GrantElapsedTime();

    ConsoleRestoreNormalColour();
    Halt(0);
}
