// QUILMARK CHECK: END's own steps, shown to the sysop as they read, with
// nothing written. The files are opened as END opens them, so that a
// CONFIG.SL2 or USER.SL2 that END could not open for writing shows END's
// refusal; CHECK ends before END's first write.
#include "door/check.h"
#include "door/minutes_cap.h"
#include "door/start_file.h"
#include "door/time_grant.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

static void ShowConfigSearch() {
    // The first search is in the current directory; HomePath is set only
    // when the search went on to SLBBS's directory.
    Say(kCheckLookedForText, HomePath[0] ? "CONFIG.SL2" : ConfigFileName());
    if (HomePath[0]) Say(kCheckThenText, ConfigFileName());
    EndLine();
    if (SlbbsTooLong) ConsoleWriteLine(kCheckSlbbsTooLongText);
}

// A data file's name as the user files build it: the data path as
// stored, the name right after it, so that a missing backslash shows.
enum : uint16_t { kDataFileNameCapacity = kDataPathCapacity + sizeof "ALIAS.SL2" };
__attribute__((noinline)) static void DataFileName(char* name, const char* path, const char* file) {
    CopyText(name, kDataFileNameCapacity, path);
    AppendText(name, kDataFileNameCapacity, file);
}

static void ShowConfigFacts() {
    char path[kDataPathCapacity + 1];
    GetDataPath(path, sizeof path);
    Say(kCheckConfigText, ConfigNodeNumber(), path);
    EndLine();
    Say(kCheckCallerText, ConfigUserRecordNumber(), LoadU16(ConfigRecord + kConfigTimeWord),
        ConfigRecord[kConfigEventPending], MultitaskerKind, DelayMethod);
    EndLine();
    char user[kDataFileNameCapacity], alias[kDataFileNameCapacity];
    DataFileName(user, path, "USER.SL2");
    DataFileName(alias, path, "ALIAS.SL2");
    Say(kCheckFilesText, End.startFileName, user, alias);
    EndLine();
}

static void ShowStartTime() {
    const DosTime& now = End.now;
    Say(kCheckStartText, End.startFileName, Start.hour, Start.minute, now.hour, now.minute, now.second);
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

[[noreturn]] static void ShowGrant() {
    const uint16_t minutes = End.granted;
    uint32_t size = 0;
    DosFileSize(UserFile.DosFile.Handle, &size);
    uint32_t records = 0;
    if (UserFile.RecordSize && size > static_cast<uint32_t>(UserFile.DataOffset))
        records = (size - static_cast<uint32_t>(UserFile.DataOffset)) / UserFile.RecordSize;
    Say(kCheckUserText, UserFile.RecordSize, static_cast<int32_t>(records));
    Say(UserRecordHasTimeWord() ? kCheckUserWordText : kCheckNoUserWordText, LoadU16(UserRecord + kUserTimeWord));
    Say(AliasFile.DosFile.Open ? kCheckAliasReadText : kCheckNoAliasText);
    EndLine();
    Say(kCheckGrantsText, minutes);
    if (Cap.capped) Say(kLogOfText, Cap.asked);
    Say(Cap.asked == 1 ? kCheckMinuteText : kCheckMinutesText);
    if (Cap.ignored) Say(kCapIgnoredText, Cap.value);
    EndLine();
    Halt(kExitDone);
}

// END's refusal as END would make it, under "END now:", the screen kept.
[[noreturn]] static void ShowRefusalAndEnd(const Refusal& refusal) {
    ConsoleWriteLine(kCheckEndNowText);
    ShowRefusal(refusal);
    CloseConfig();
    Halt(kExitCheckWouldRefuse);
}

// Each step's facts are on the screen before END's next step can end the run.
void CheckDoor() {
    ConsoleRestoreNormalColour();
    ReportLine[0] = 0;
    const Refusal* refusal = EndOpensConfig();
    ShowConfigSearch();
    if (!refusal) {
        ShowConfigFacts();
        // Opened as END opens it, for writing: a read-only one is refused.
        refusal = EndReadsStartFile(true);
    }
    // A grant a power cut left unfinished, which END finishes first: its
    // caller's record is read, and not written.
    if (!refusal) refusal = EndReadsUnfinishedCaller();
    if (!refusal) refusal = EndChecksEvent();
    if (!refusal) {
        ShowStartTime();
        refusal = EndTimesStart();
    }
    if (!refusal) refusal = EndReadsCaller();
    if (refusal) ShowRefusalAndEnd(*refusal);
    ShowGrant();
}
