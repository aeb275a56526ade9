// QUILMARK CHECK: END's own steps, shown to the sysop as they read, with
// every file opened for reading only and nothing written.
#include "door/door.h"
#include "door/report_line.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

bool CheckOnly;

// Writes the line made so far and starts the next with the text; each
// step's facts are on the screen before END's next step can end the run.
__attribute__((noinline)) static void Next(const char* text) {
    if (ReportLine[0]) ConsoleWriteLine(ReportLine);
    ReportLine[0] = 0;
    SayText(text);
}

static const char kEndNow[] = "END now: ";

void ShowEndNow() {
    Next(kEndNow);
    Next("");
}

void ShowConfigFacts() {
    if (!CheckOnly) return;
    Next("CONFIG.SL2 in ");
    SayText(HomePath[0] ? HomePath : ".\\");
    SayNumber(", node ", ConfigNodeNumber());
    SayText(", data ");
    char path[kDataPathCapacity + 1];
    GetDataPath(path, sizeof path);
    SayText(path);
    Next("Caller's record ");
    SayNumber("", ConfigUserRecordNumber());
    SayNumber(", time ", LoadU16(ConfigRecord + kConfigTimeWord));
    SayNumber(", event flag ", ConfigRecord[kConfigEventPending]);
    SayNumber(", multitasker ", MultitaskerKind);
    SayNumber(", delay method ", DelayMethod);
    Next("");
}

void ShowStartTime(const char* name, const StartTime& start, DosTime now) {
    if (!CheckOnly) return;
    Next(name);
    SayNumber(" holds ", start.hour);
    SayNumber(" ", start.minute);
    SayTriple(", time now ", ':', now.hour, now.minute, now.second);
    Next("");
}

void ShowGrant(uint16_t minutes) {
    if (!CheckOnly) return;
    uint32_t size = 0;
    DosFileSize(UserFile.DosFile.Handle, &size);
    SayNumber("USER.SL2 record size ", UserFile.RecordSize);
    if (UserFile.RecordSize && size > static_cast<uint32_t>(UserFile.DataOffset))
        SayNumber(", records ", (size - static_cast<uint32_t>(UserFile.DataOffset)) / UserFile.RecordSize);
    SayNumber(", caller's time ", LoadU16(UserRecord + kUserTimeWord));
    SayText(AliasFile.IsOpen ? ", ALIAS.SL2 read" : ", no ALIAS.SL2");
    Next(kEndNow);
    SayNumber("grants ", minutes);
    SayText(" minutes");
    Next("");
    Halt(0);
}

void CheckDoor() {
    ConsoleRestoreNormalColour();
    RecordFileOpenMode = kOpenReadDenyNone;
    ReportLine[0] = 0;
    GrantElapsedTime();  // ShowGrant halts
}
