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

// --- Reading numbers from the start-time file, as a DOS text file ---------

enum : uint16_t { kTextBufferSize = 128 };
enum : uint8_t { kEndOfText = 26 };  // Ctrl-Z ends a DOS text file

// The start-time file being read (one at a time).
static struct {
    DosHandle handle;
    uint16_t length;
    uint16_t next;
    bool ended;
    uint8_t buffer[kTextBufferSize];
} Reader;

// The next byte without taking it; -1 at the end of the text.
static int16_t PeekText() {
    if (Reader.next == Reader.length && !Reader.ended) {
        uint16_t done = 0;
        IoResult result = DosRead(Reader.handle, Reader.buffer, kTextBufferSize, &done);
        if (result != kIoOk) RunError(result);
        Reader.length = done;
        Reader.next = 0;
        if (done == 0) Reader.ended = true;
    }
    if (Reader.ended || Reader.buffer[Reader.next] == kEndOfText) {
        Reader.ended = true;
        return -1;
    }
    return Reader.buffer[Reader.next];
}

static void TakeText() { ++Reader.next; }

static bool IsBlank(int16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum : int16_t {
    kNumberCut = 1000,
    // What the end of the text reads as: no hour or minute of the day.
    kNoNumber = -1,
};

// Skips blanks and line ends, reads one decimal number and then the rest
// of its line. No further number reads as kNoNumber; a word that is not a
// number is the fail-stop error 106. Digits stop counting once the value
// reaches kNumberCut (it is never wrapped): far beyond any the caller
// accepts.
static int16_t ReadNumberLine() {
    int16_t c;
    while (IsBlank(c = PeekText())) TakeText();
    // Only the end of the text itself is no number; a lone sign is a word
    // that is not a number.
    if (c == -1) return kNoNumber;

    bool negative = c == '-';
    if (negative || c == '+') TakeText();
    int16_t value = 0;
    bool digits = false, valid = true;
    while ((c = PeekText()) > ' ') {
        if (c >= '0' && c <= '9') {
            digits = true;
            if (value < kNumberCut) value = static_cast<int16_t>(value * 10 + (c - '0'));
        } else {
            valid = false;
        }
        TakeText();
    }
    if (!digits || !valid) RunError(kIoInvalidNumber);

    // The rest of the line, its line feed included.
    while (c != -1) {
        TakeText();
        if (c == '\n') break;
        c = PeekText();
    }
    return negative ? static_cast<int16_t>(-value) : value;
}

// --- END's reading steps, shared with CHECK ---------------------------------

bool OpenStartTimeFile(const char* name) {
    Reader.length = Reader.next = 0;
    Reader.ended = false;
    return DosOpen(name, kOpenReadOnly, &Reader.handle) == kIoOk;
}

void DropStartTimeFile() { DosClose(Reader.handle); }

bool ReadStartTime(StartTime* start) {
    start->hour = ReadNumberLine();
    start->minute = ReadNumberLine();
    IoResult closed = DosClose(Reader.handle);
    if (closed != kIoOk) RunError(closed);
    // BEGIN never writes a time outside the day, nor a file without both
    // numbers: such a file is damaged, or BEGIN never closed it.
    return start->hour >= 0 && start->hour <= 23 && start->minute >= 0 && start->minute <= 59;
}

enum : int16_t {
    kMinutesPerDay = 1440,
    // A time now earlier than the start by this much or more is the next
    // day's: the featured door ran across midnight. Less, and the clock
    // was set back, or the start time is left from an earlier call.
    kMidnightGap = kMinutesPerDay / 2,
};

bool MinutesSince(const StartTime& start, DosTime now, uint16_t* granted) {
    int16_t minutes = static_cast<int16_t>((now.hour - start.hour) * 60 + (now.minute - start.minute));
    if (minutes < 0) {
        if (minutes > -kMidnightGap) return false;
        minutes += kMinutesPerDay;
    }
    *granted = static_cast<uint16_t>(minutes);
    return true;
}

// --- The grant -------------------------------------------------------------

static void RefuseWithoutBegin() {
    Refuse(kColourLightRed, kBeginFirstText, kBeginFirstText2);
}

// Out of line: one copy for both time words is smaller than two.
__attribute__((noinline)) static void AddMinutes(uint8_t* word, uint16_t minutes) {
    uint16_t sum = static_cast<uint16_t>(LoadU16(word) + minutes);
    StoreU16(word, sum < minutes ? 0xFFFF : sum);  // held at the top when it wrapped
}

void GrantElapsedTime() {
    char name[kStartTimeFileNameCapacity];
    OpenConfigForStartTime(name);
    ShowConfigFacts();
    if (!OpenStartTimeFile(name)) RefuseWithoutBegin();

    if (ConfigEventPending()) {
        DropStartTimeFile();
        Refuse(kColourLightBlue, kEventPendingText, nullptr);
    }

    FailStopFile = name;
    StartTime start;
    bool valid = ReadStartTime(&start);
    DosTime now = DosGetTime();
    ShowStartTime(name, start, now);
    if (!valid) RefuseWithoutBegin();
    uint16_t granted;
    if (!MinutesSince(start, now, &granted)) Refuse(kColourLightBlue, kClockBehindText, nullptr);
    granted = CapMinutes(granted);

    if (!OpenUserFiles()) Refuse(kColourLightRed | kRefusalBlinks, kUserMissingText, nullptr);
    int32_t record = ConfigUserRecordNumber();
    ReadUserRecord(UserRecord, sizeof UserRecord, record);
    ShowGrant(granted);

    LogGrant(record, granted);
    AddMinutes(ConfigRecord + kConfigTimeWord, granted);
    // A record too short to hold the whole word has no time word: only
    // part of it would be written back.
    if (CallerRecordHasTimeWord()) AddMinutes(UserRecord + kUserTimeWord, granted);
    WriteConfigRecord();
    WriteUserRecord(UserRecord, sizeof UserRecord, record);

    CloseUserFiles();
    CloseWrittenConfig();
}
