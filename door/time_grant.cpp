#include "door/door.h"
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

// --- The grant -------------------------------------------------------------

static void RefuseWithoutBegin() {
    Refuse(kColourLightRed, false, kBeginFirstText, kBeginFirstText2);
}

// Out of line: one copy for both time words is smaller than two.
__attribute__((noinline)) static void AddMinutes(uint8_t* word, uint16_t minutes) {
    uint32_t sum = static_cast<uint32_t>(LoadU16(word)) + minutes;
    StoreU16(word, sum > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(sum));
}

enum : int16_t {
    kMinutesPerDay = 1440,
    // A time now earlier than the start by this much or more is the next
    // day's: the featured door ran across midnight. Less, and the clock
    // was set back, or the start time is left from an earlier call.
    kMidnightGap = kMinutesPerDay / 2,
};

void GrantElapsedTime() {
    char name[kStartTimeFileNameCapacity];
    OpenConfigForStartTime(name);
    Reader.length = Reader.next = 0;
    Reader.ended = false;
    if (DosOpen(name, kOpenReadOnly, &Reader.handle) != kIoOk) RefuseWithoutBegin();

    if (ConfigEventPending()) {
        DosClose(Reader.handle);
        Refuse(kColourLightBlue, false, kEventPendingText, nullptr);
    }

    int16_t startHour = ReadNumberLine();
    int16_t startMinute = ReadNumberLine();
    IoResult closed = DosClose(Reader.handle);
    if (closed != kIoOk) RunError(closed);
    DosTime now = DosGetTime();

    // BEGIN never writes a time outside the day, nor a file without both
    // numbers: such a file is damaged, or BEGIN never closed it.
    if (startHour < 0 || startHour > 23 || startMinute < 0 || startMinute > 59) RefuseWithoutBegin();

    int16_t minutes = static_cast<int16_t>((now.hour - startHour) * 60 + (now.minute - startMinute));
    if (minutes < 0) {
        if (minutes > -kMidnightGap) Refuse(kColourLightBlue, false, kClockBehindText, nullptr);
        minutes += kMinutesPerDay;
    }
    uint16_t granted = static_cast<uint16_t>(minutes);

    if (!OpenUserFiles()) Refuse(kColourLightRed, true, kUserMissingText, nullptr);
    int32_t record = ConfigUserRecordNumber();
    ReadUserRecord(UserRecord, sizeof UserRecord, record);

    AddMinutes(ConfigRecord + kConfigTimeWord, granted);
    // A record too short to hold the whole word has no time word: only
    // part of it would be written back.
    if (UserFile.RecordSize >= kUserTimeWord + 2) AddMinutes(UserRecord + kUserTimeWord, granted);
    WriteConfigRecord();
    WriteUserRecord(UserRecord, sizeof UserRecord, record);

    CloseUserFiles();
    CloseWrittenConfig();
}
