// QUILMARK CHECK: END's own steps, shown to the sysop as they read, with
// nothing written. The files are opened as END opens them, so that a
// CONFIG.SL2 or USER.SL2 that END could not open for writing shows END's
// refusal; CHECK halts before END's first write.
#include "door/door.h"
#include "door/start_file.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

bool CheckOnly;

// Each step's facts are on the screen before END's next step can end the run.
void ShowEndNow() { ConsoleWriteLine(kCheckEndNowText); }

void ShowConfigFacts() {
    if (!CheckOnly) return;
    char path[kDataPathCapacity + 1];
    GetDataPath(path, sizeof path);
    Say(kCheckConfigText, HomePath[0] ? HomePath : kCheckCurrentDirectoryText, ConfigNodeNumber(), path);
    EndLine();
    Say(kCheckCallerText, ConfigUserRecordNumber(), LoadU16(ConfigRecord + kConfigTimeWord),
        ConfigRecord[kConfigEventPending], MultitaskerKind, DelayMethod);
    EndLine();
}

void ShowStartTime(const char* name, DosTime now) {
    if (!CheckOnly) return;
    Say(kCheckStartText, name, Start.hour, Start.minute, now.hour, now.minute, now.second);
    EndLine();
    if (!StartTimeOfDay()) return;
    if (Start.dated) Say(kCheckDatedText, Start.date.year, Start.date.month, Start.date.day);
    else Say(kCheckUndatedText);
    EndLine();
    const GrantIntent& grant = Start.grant;
    if (Start.used) {
        Say(kCheckUsedText, Start.usedOn.year, Start.usedOn.month, Start.usedOn.day, Start.usedHour, Start.usedMinute);
        EndLine();
    } else if (Start.granting) {
        Say(kCheckUnfinishedText, grant.minutes, grant.record, grant.configBefore, grant.configAfter,
            grant.userBefore, grant.userAfter);
        EndLine();
    }
}

void ShowGrant(uint16_t minutes) {
    if (!CheckOnly) return;
    uint32_t size = 0;
    DosFileSize(UserFile.DosFile.Handle, &size);
    uint32_t records = 0;
    if (UserFile.RecordSize && size > static_cast<uint32_t>(UserFile.DataOffset))
        records = (size - static_cast<uint32_t>(UserFile.DataOffset)) / UserFile.RecordSize;
    Say(kCheckUserText, UserFile.RecordSize, static_cast<int32_t>(records), LoadU16(UserRecord + kUserTimeWord),
        AliasFile.DosFile.Open ? kCheckAliasReadText : kCheckNoAliasText);
    EndLine();
    Say(kCheckGrantsText, minutes);
    EndLine();
    Halt(kExitDone);
}

void CheckDoor() {
    ConsoleRestoreNormalColour();
    ReportLine[0] = 0;
    GrantElapsedTime();  // ShowGrant halts
}
