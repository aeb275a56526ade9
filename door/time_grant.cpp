#include "door/time_grant.h"
#include "door/minutes_cap.h"
#include "door/sysop_log.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/clock.h"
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

EndReading End;

// Out of line: one copy for both time words is smaller than two.
__attribute__((noinline)) static int32_t AddMinutes(int32_t word, uint16_t minutes) {
    uint16_t sum = static_cast<uint16_t>(word + minutes);
    return sum < minutes ? 0xFFFF : sum;  // held at the top when it wrapped
}

// Opens USER.SL2 and reads record n into UserRecord; false when USER.SL2
// could not be opened.
static bool ReadCallerRecord(int32_t n) {
    if (!OpenUserFiles()) return false;
    ReadUserRecord(UserRecord, sizeof UserRecord, n);
    return true;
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

const Refusal* EndReadsUnfinishedCaller() {
    if (!Start.granting || Start.used) return nullptr;
    return ReadCallerRecord(Start.grant.record) ? nullptr : &kUserMissing;
}

void FinishUnfinishedGrant(CalendarDate today, DosTime now) {
    if (!Start.granting || Start.used) return;
    if (const Refusal* refusal = EndReadsUnfinishedCaller()) Refuse(*refusal);
    const GrantIntent& grant = Start.grant;
    LogGrant(grant.record, static_cast<uint16_t>(grant.minutes), true);
    WriteGrantWords(grant);
    WriteGrantLine(grant.logSize);
    MarkStartTimeUsed(today, now, BlockWriteToDisk);
    CloseUserFiles();
}

const Refusal* EndOpensConfig() {
    return OpenConfigNamingStartFile(End.startFileName) ? nullptr : &kConfigMissing;
}

const Refusal* EndReadsStartFile(bool forWriting) {
    if (!OpenStartFile(End.startFileName, forWriting)) return &kBeginFirst;
    ReadStartFile();
    ClockReading now = ReadClock();
    End.today = now.date;
    End.now = now.time;
    return nullptr;
}

static const Refusal* ClosedStartFile(const Refusal& refusal) {
    CloseStartFile();
    return &refusal;
}

const Refusal* EndChecksEvent() {
    if (ConfigEventPending()) return ClosedStartFile(kEventDue);
    if (Start.notANumber) RunError(kIoInvalidNumber);
    return nullptr;
}

const Refusal* EndTimesStart() {
    // A start time used up by its grant (or by one a power cut left
    // unfinished, finished before) is no start time.
    if (!StartTimeOfDay() || Start.granting || Start.used) return ClosedStartFile(kBeginFirst);
    uint16_t granted;
    StartAge age = MinutesSince(End.today, End.now, &granted);
    if (age != kStartInTime) return ClosedStartFile(age == kStartStale ? kOutOfDate : kClockBehind);
    End.granted = CapMinutes(granted);
    return nullptr;
}

const Refusal* EndReadsCaller() {
    End.record = ConfigUserRecordNumber();
    return ReadCallerRecord(End.record) ? nullptr : &kUserMissing;
}

void GrantElapsedTime() {
    const Refusal* refusal = EndOpensConfig();
    if (!refusal) refusal = EndReadsStartFile(true);
    if (!refusal) {
        FinishUnfinishedGrant(End.today, End.now);
        refusal = EndChecksEvent();
    }
    if (!refusal) refusal = EndTimesStart();
    if (!refusal) refusal = EndReadsCaller();
    if (refusal) Refuse(*refusal);

    const uint16_t granted = End.granted;
    const int32_t record = End.record;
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
    MarkStartTimeUsed(End.today, End.now, BlockWrite);
    IoResult result = CloseStartFile();
    if (result != kIoOk) RunError(result);

    CloseUserFiles();
    CloseWrittenConfig();
}
