// QUILMARK CHECK: END's own steps, shown to the sysop as they read, with
// nothing written. The files are opened as END opens them, so that a
// CONFIG.SL2 or USER.SL2 that END could not open for writing shows END's
// refusal; CHECK halts before END's first write.
#include "door/door.h"
#include "door/report_line.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/messages.h"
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

// Ends the line made so far.
__attribute__((noinline)) static void EndLine() { Next(""); }

void ShowEndNow() {
    Next(kCheckEndNowText);
    EndLine();
}

void ShowConfigFacts() {
    if (!CheckOnly) return;
    Next(kCheckConfigText);
    SayText(HomePath[0] ? HomePath : kCheckCurrentDirectoryText);
    SayNumber(kCheckNodeText, ConfigNodeNumber());
    SayText(kCheckDataText);
    char path[kDataPathCapacity + 1];
    GetDataPath(path, sizeof path);
    SayText(path);
    Next(kCheckCallerText);
    SayNumber("", ConfigUserRecordNumber());
    SayNumber(kCheckTimeText, LoadU16(ConfigRecord + kConfigTimeWord));
    SayNumber(kCheckEventText, ConfigRecord[kConfigEventPending]);
    SayNumber(kCheckMultitaskerText, MultitaskerKind);
    SayNumber(kCheckDelayText, DelayMethod);
    EndLine();
}

void ShowStartTime(const char* name, const StartTime& start, DosTime now) {
    if (!CheckOnly) return;
    Next(name);
    SayNumber(kCheckHoldsText, start.hour);
    SayNumber(" ", start.minute);
    SayTriple(kCheckTimeNowText, ':', now.hour, now.minute, now.second);
    EndLine();
}

void ShowGrant(uint16_t minutes) {
    if (!CheckOnly) return;
    uint32_t size = 0;
    DosFileSize(UserFile.DosFile.Handle, &size);
    SayNumber(kCheckUserText, UserFile.RecordSize);
    uint32_t records = 0;
    if (UserFile.RecordSize && size > static_cast<uint32_t>(UserFile.DataOffset))
        records = (size - static_cast<uint32_t>(UserFile.DataOffset)) / UserFile.RecordSize;
    SayNumber(kCheckRecordsText, records);
    SayNumber(kCheckCallersTimeText, LoadU16(UserRecord + kUserTimeWord));
    SayText(AliasFile.DosFile.Open ? kCheckAliasReadText : kCheckNoAliasText);
    Next(kCheckEndNowText);
    SayNumber(kCheckGrantsText, minutes);
    SayText(kCheckMinutesText);
    EndLine();
    Halt(kExitDone);
}

void CheckDoor() {
    ConsoleRestoreNormalColour();
    ReportLine[0] = 0;
    GrantElapsedTime();  // ShowGrant halts
}
