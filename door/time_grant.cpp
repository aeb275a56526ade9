#include "door/door.h"
#include "door/minutes_cap.h"
#include "door/sysop_log.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "door/start_file.h"

// END's grant, and the completion of one that a power cut left unfinished.
//
// Exactly once across a power cut: before either record is written, the
// grant, with both time words as END read them and as it will write them,
// goes into the node's start-time file and is committed to the disk
// (door/start_file.h), with the size of the sysop's log then. Then the two
// words, each committed; then the grant's line in the log; then the mark
// that the start time is used up. A cut before the grant is on the disk
// left nothing of it: the start time is still there to be granted once. A
// cut after it leaves a grant that the node's next BEGIN or END finishes
// before anything else: a word is written only where it still holds the
// value END read (a word the BBS changed since, or one already credited,
// is left alone), CONFIG.SL2's only where it still names the same caller;
// the line only where the log holds none of the grant past that size.

static void RefuseWithoutBegin() {
    Refuse(kColourLightRed, kBeginFirstText, kBeginFirstText2);
}

// Out of line: one copy for both time words is smaller than two.
__attribute__((noinline)) static int32_t AddMinutes(int32_t word, uint16_t minutes) {
    uint16_t sum = static_cast<uint16_t>(word + minutes);
    return sum < minutes ? 0xFFFF : sum;  // held at the top when it wrapped
}

// Opens USER.SL2 (or refuses) and reads record n into UserRecord.
static void ReadCallerRecord(int32_t n) {
    if (!OpenUserFiles()) Refuse(kColourLightRed | kRefusalBlinks, kUserMissingText, nullptr);
    ReadUserRecord(UserRecord, sizeof UserRecord, n);
}

static uint8_t* const ConfigWord = ConfigRecord + kConfigTimeWord;
static uint8_t* const UserWord = UserRecord + kUserTimeWord;

// The grant's two words, each written only where it still holds the
// value before the grant (compare and set) and CONFIG.SL2's only where it
// names the grant's caller; UserRecord holds the grant's record.
static void WriteGrantWords(const GrantIntent& grant) {
    if (ConfigUserRecordNumber() == grant.record && LoadU16(ConfigWord) == grant.configBefore) {
        StoreU16(ConfigWord, static_cast<uint16_t>(grant.configAfter));
        WriteConfigTimeWord();
    }
    if (UserRecordHasTimeWord() && LoadU16(UserWord) == grant.userBefore) {
        StoreU16(UserWord, static_cast<uint16_t>(grant.userAfter));
        WriteUserTimeWord(UserRecord, grant.record);
    }
}

// Closed before the runtime error: a write DOS still holds in a buffer
// fails again at the close, answered by the door's critical-error handler;
// at the exit DOS would ask the shell's, which waits for a key.
static void StopOnStartFileError(IoResult result) {
    if (result == kIoOk) return;
    CloseStartFile();
    RunError(result);
}

static void MarkStartTimeUsed(CalendarDate today, DosTime now, BlockOperation operation) {
    Start.used = true;
    Start.usedOn = today;
    Start.usedHour = now.hour;
    Start.usedMinute = now.minute;
    StopOnStartFileError(WriteStartFile(operation));
}

void FinishUnfinishedGrant(CalendarDate today, DosTime now) {
    if (!Start.granting || Start.used || CheckOnly) return;
    const GrantIntent& grant = Start.grant;
    ReadCallerRecord(grant.record);
    LogGrant(grant.record, static_cast<uint16_t>(grant.minutes), true);
    WriteGrantWords(grant);
    WriteGrantLine(grant.logSize);
    MarkStartTimeUsed(today, now, BlockWriteToDisk);
    CloseUserFiles();
}

void GrantElapsedTime() {
    // Named by FailStopFile to the log's exit handler.
    static char name[kStartTimeFileNameCapacity];
    OpenConfigForStartTime(name);
    ShowConfigFacts();
    if (!OpenStartFile(name, !CheckOnly)) RefuseWithoutBegin();
    FailStopFile = name;
    ReadStartFile();
    CalendarDate today = DosGetDate();
    DosTime now = DosGetTime();
    FinishUnfinishedGrant(today, now);

    if (ConfigEventPending()) {
        CloseStartFile();
        Refuse(kColourLightBlue, kEventPendingText, nullptr);
    }
    if (Start.notANumber) RunError(kIoInvalidNumber);
    ShowStartTime(name, now);
    // A start time used up by its grant (or by one a power cut left
    // unfinished, finished above) is no start time.
    if (!StartTimeOfDay() || Start.granting || Start.used) {
        CloseStartFile();
        RefuseWithoutBegin();
    }
    uint16_t granted;
    StartAge age = MinutesSince(today, now, &granted);
    if (age != kStartInTime) {
        CloseStartFile();
        Refuse(kColourLightBlue, age == kStartStale ? kStaleStartText : kClockBehindText, nullptr);
    }
    granted = CapMinutes(granted);

    int32_t record = ConfigUserRecordNumber();
    ReadCallerRecord(record);
    ShowGrant(granted);

    LogGrant(record, granted);
    GrantIntent& grant = Start.grant;
    grant.minutes = granted;
    grant.record = record;
    grant.configBefore = LoadU16(ConfigWord);
    grant.configAfter = AddMinutes(grant.configBefore, granted);
    // A record too short to hold the whole word has no time word.
    if (UserRecordHasTimeWord()) {
        grant.userBefore = LoadU16(UserWord);
        grant.userAfter = AddMinutes(grant.userBefore, granted);
    }
    grant.logSize = SysopLogSize();
    Start.granting = true;
    StopOnStartFileError(WriteStartFile(BlockWriteToDisk));
    WriteGrantWords(grant);
    WriteGrantLine(kNoSysopLog);
    MarkStartTimeUsed(today, now, BlockWrite);
    IoResult result = CloseStartFile();
    if (result != kIoOk) RunError(result);

    CloseUserFiles();
    CloseWrittenConfig();
}
