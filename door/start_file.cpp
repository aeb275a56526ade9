#include "door/start_file.h"
#include "platform/process.h"
#include "platform/text.h"

StartFile Start;

// --- Reading the file, as a DOS text file ------------------------------------

enum : uint16_t { kTextBufferSize = 128, kLineCapacity = 96 };

static struct {
    DosHandle handle;
    const char* name;
    uint16_t length;
    uint16_t next;
    bool ended;
    uint8_t buffer[kTextBufferSize];
} Reader;

// Each call on the file names it to the log's line of a runtime error: the
// run may have named CONFIG.SL2 or USER.SL2 since the file was opened.
static DosHandle NamedHandle() {
    FailStopFile = Reader.name;
    return Reader.handle;
}

// The next byte without taking it; -1 at the end of the text.
static int16_t PeekText() {
    if (Reader.next == Reader.length && !Reader.ended) {
        uint16_t done = 0;
        IoResult result = DosRead(NamedHandle(), Reader.buffer, kTextBufferSize, &done);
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

// The rest of the line, its line feed included.
static void SkipLine() {
    int16_t c;
    while ((c = PeekText()) != -1) {
        TakeText();
        if (c == '\n') break;
    }
}

enum : int16_t {
    kNumberCut = 1000,
    // What the end of the text reads as: no hour or minute of the day.
    kNoNumber = -1,
};

// Skips blanks and line ends, reads one decimal number and then the rest
// of its line. No further number reads as kNoNumber; a word that is not a
// number sets Start.notANumber (and reads as kNoNumber). Digits stop
// counting once the value reaches kNumberCut (it is never wrapped): far
// beyond any the caller accepts.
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
    SkipLine();
    if (!digits || !valid) {
        Start.notANumber = true;
        return kNoNumber;
    }
    return negative ? static_cast<int16_t>(-value) : value;
}

// One line without its line end and the spaces before it, cut to the
// capacity (a longer line is no line this program writes).
static void ReadTextLine(char* line) {
    uint16_t n = 0;
    int16_t c;
    while ((c = PeekText()) != -1 && c != '\n') {
        if (c != '\r' && n + 1 < kLineCapacity) line[n++] = static_cast<char>(c);
        TakeText();
    }
    SkipLine();
    while (n && line[n - 1] == ' ') --n;
    line[n] = 0;
}

// --- The lines' forms, written and read by the same formats -------------------

static const char kDateFormat[] = "\1-\3-\3";
static const char kGrantFormat[] = "grant \1 record \1 config \1>\1 user \1>\1 log \1";
static const char kUsedFormat[] = "used \1-\3-\3 \3:\3";
static const char kCheckFormat[] = " check \1";

// Reads the numbers of the format's placeholders out of the text, which
// must match the rest of it exactly and end with it. Only a line whose
// check holds counts, and each value is checked where it is used.
static bool MatchFormat(const char* text, const char* format, int32_t* values) {
    for (; *format; ++format) {
        if (*format > kFormatHex4) {
            if (*text++ != *format) return false;
        } else if (!(text = ReadDecimal(text, values++))) {
            return false;
        }
    }
    return *text == 0;
}

static bool InRange(int32_t value, int32_t least, int32_t most) { return value >= least && value <= most; }

// Any year, a month and a day that NextDay can move on from.
static bool MakeDate(const int32_t* values, CalendarDate* date) {
    *date = CalendarDate{static_cast<uint16_t>(values[0]), static_cast<uint8_t>(values[1]),
                         static_cast<uint8_t>(values[2])};
    return InRange(values[1], 1, 12) && InRange(values[2], 1, 31);
}

// The file being composed (or the lines before the one being checked).
static char Image[kStartFileSize + 1];

static void Compose(const char* format, ...) {
    va_list values;
    va_start(values, format);
    AppendFormatList(Image, sizeof Image, format, values);
    va_end(values);
}

// Lines 1 to 3 of Start, which every check covers: a grant or a used
// mark belongs to the start time it was made for.
static uint16_t StartLinesLength;

static void ComposeStartLines() {
    Image[0] = 0;
    Compose("\1\r\n\1\r\n", Start.hour, Start.minute);
    if (Start.dated) Compose(kDateFormat, Start.date.year, Start.date.month, Start.date.day);
    Compose("\r\n");
    StartLinesLength = TextLength(Image);
}

// A hash of the start lines and the line's text, so that a line cut
// short or mixed with what was there before fails it.
__attribute__((noinline)) static uint16_t AddToCheck(uint16_t check, const char* text, uint16_t count) {
    for (; count; --count) check = static_cast<uint16_t>(check * 33 + static_cast<uint8_t>(*text++));
    return check;
}

static uint16_t LineCheck(const char* line) {
    return AddToCheck(AddToCheck(0, Image, StartLinesLength), line, TextLength(line));
}

// The line's text without its check when the check holds; null otherwise.
static const char* CheckedText(char* line) {
    char* at = line + TextLength(line);
    while (at > line && at[-1] != ' ') --at;
    // " check N", the line's last two words, from the blank before them.
    char* words = at - sizeof " check";
    int32_t check;
    if (words < line || !MatchFormat(words, kCheckFormat, &check)) return nullptr;
    *words = 0;
    return LineCheck(line) == check ? line : nullptr;
}

// Line 4: the grant under way, read only when its check holds.
static bool ReadGrantLine(char* line) {
    const char* text = CheckedText(line);
    int32_t v[7];
    if (!text || !MatchFormat(text, kGrantFormat, v)) return false;
    // Only figures END writes: the minutes of a day, 16-bit time words,
    // a log's size or none.
    if (!InRange(v[0], 0, 0xFFFF) || v[6] < -1) return false;  // -1: no log
    for (int i = 2; i < 6; ++i)
        if (!InRange(v[i], 0, 0xFFFF)) return false;
    Start.grant = GrantIntent{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return true;
}

static bool ReadUsedLine(char* line) {
    const char* text = CheckedText(line);
    int32_t v[5];
    if (!text || !MatchFormat(text, kUsedFormat, v) || !MakeDate(v, &Start.usedOn)) return false;
    if (!InRange(v[3], 0, 23) || !InRange(v[4], 0, 59)) return false;
    Start.usedHour = v[3];
    Start.usedMinute = v[4];
    return true;
}

// --- The file ----------------------------------------------------------------

bool OpenStartFile(const char* name, bool forWriting) {
    Reader.name = name;
    Reader.length = Reader.next = 0;
    Reader.ended = false;
    return DosOpen(name, forWriting ? kOpenReadWrite : kOpenReadOnly, &Reader.handle) == kIoOk;
}

void CreateStartFile(const char* name) {
    Reader.name = FailStopFile = name;
    IoResult result = DosCreate(name, &Reader.handle);
    if (result != kIoOk) RunError(result);
}

void ReadStartFile() {
    FillBytes(&Start, 0, sizeof Start);
    Start.hour = ReadNumberLine();
    if (!Start.notANumber) Start.minute = ReadNumberLine();
    if (Start.notANumber || !StartTimeOfDay()) return;

    char line[kLineCapacity];
    int32_t v[3];
    ReadTextLine(line);
    Start.dated = MatchFormat(line, kDateFormat, v) && MakeDate(v, &Start.date);
    // The checks cover the start lines as this program writes them.
    ComposeStartLines();
    ReadTextLine(line);
    Start.granting = ReadGrantLine(line);
    ReadTextLine(line);
    Start.used = ReadUsedLine(line);
}

bool StartTimeOfDay() { return InRange(Start.hour, 0, 23) && InRange(Start.minute, 0, 59); }

// Ends the line composed from lineStart on with its check.
static void ComposeCheckedLine(uint16_t lineStart) { Compose(kCheckFormat, LineCheck(Image + lineStart)); }

IoResult WriteStartFile(BlockOperation operation) {
    ComposeStartLines();
    if (Start.granting) {
        uint16_t at = TextLength(Image);
        const GrantIntent& g = Start.grant;
        Compose(kGrantFormat, g.minutes, g.record, g.configBefore, g.configAfter, g.userBefore, g.userAfter, g.logSize);
        ComposeCheckedLine(at);
    }
    Compose("\r\n");
    if (Start.used) {
        uint16_t at = TextLength(Image);
        Compose(kUsedFormat, Start.usedOn.year, Start.usedOn.month, Start.usedOn.day, Start.usedHour,
                Start.usedMinute);
        ComposeCheckedLine(at);
    }
    Compose("\r\n");
    // Spaces up to the fixed size, then a line end. Lines read back are
    // cut to kLineCapacity and their figures bounded, so the text fits; a
    // longer one would lose its end, never be written past the size.
    uint16_t length = TextLength(Image);
    if (length > kStartFileSize - 2) length = kStartFileSize - 2;
    FillBytes(Image + length, ' ', static_cast<uint16_t>(kStartFileSize - 2 - length));
    Image[kStartFileSize - 2] = '\r';
    Image[kStartFileSize - 1] = '\n';
    return MoveBlockAt(NamedHandle(), operation, Image, 0, kStartFileSize);
}

IoResult CloseStartFile() { return DosClose(NamedHandle()); }

// --- The minutes -------------------------------------------------------------

enum : int16_t {
    kMinutesPerDay = 1440,
    // An undated start: a time now earlier than the start by this much or
    // more is the next day's (the featured door ran across midnight); less,
    // and the clock was set back, or the start time is left from an earlier
    // call.
    kMidnightGap = kMinutesPerDay / 2,
};

static bool SameDate(CalendarDate a, CalendarDate b) { return a.year == b.year && a.month == b.month && a.day == b.day; }

StartAge MinutesSince(CalendarDate today, DosTime now, uint16_t* granted) {
    int16_t minutes = static_cast<int16_t>((now.hour - Start.hour) * 60 + (now.minute - Start.minute));
    if (Start.dated) {
        if (SameDate(Start.date, today)) {
            if (minutes < 0) return kClockBehindStart;
        } else if (SameDate(NextDay(Start.date), today) && minutes < 0) {
            minutes += kMinutesPerDay;
        } else {
            return kStartStale;
        }
    } else if (minutes < 0) {
        if (minutes > -kMidnightGap) return kClockBehindStart;
        minutes += kMinutesPerDay;
    }
    *granted = static_cast<uint16_t>(minutes);
    return kStartInTime;
}
