// QUILMARK REPORT: the sysop's log read through a small buffer, a day at a
// time (the log is written in the order of the clock), and summed.
#include "door/door.h"
#include "door/sysop_log.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"

enum : uint16_t {
    kDateLength = sizeof "2026-12-22" - 1,
    // Enough of a kind's words to tell every refusal and report apart.
    kKindShown = 40,
    kTalliesADay = 16,
    kLineCapacity = kUserRecordSize,
};

// A caller record's grants (no kind), or a kind of refusal or error.
struct __attribute__((packed)) Tally {
    int32_t record;
    uint16_t count, minutes;
    char kind[kKindShown + 1];
};
struct __attribute__((packed)) Day {
    char date[kDateLength + 1];
    uint16_t tallies;
    Tally tally[kTalliesADay];
};
// REPORT reads neither CONFIG.SL2 nor USER.SL2: their records' room holds
// the day being summed and the line being read, so that REPORT adds
// nothing to the memory the door keeps.
static_assert(sizeof(Day) <= sizeof ConfigRecord, "a day's sums fit CONFIG.SL2's record");
static_assert(alignof(Day) == 1, "laid over a byte array");
static Day& Today() { return *reinterpret_cast<Day*>(ConfigRecord); }
static char* const Line = reinterpret_cast<char*>(UserRecord);

static int32_t NumberAt(const char* text) {
    int32_t value;
    ReadDecimal(text, &value);
    return value;
}

// The day's callers, then its kinds of refusal and error; a full table is
// shown early, and the day goes on in a block of its own.
static void ShowDay() {
    Day& day = Today();
    for (uint8_t kinds = 0; kinds < 2; ++kinds) {
        for (uint16_t i = 0; i < day.tallies; ++i) {
            const Tally& t = day.tally[i];
            if ((t.kind[0] != 0) != kinds) continue;
            if (kinds) Say(kReportKindText, day.date, t.count, t.kind);
            else Say(kReportGrantsText, day.date, t.record, t.count, t.minutes);
            EndLine();
        }
    }
    day.tallies = 0;
}

__attribute__((noinline)) static void Count(int32_t record, const char* kind, uint16_t minutes) {
    char key[kKindShown + 1];
    CopyText(key, sizeof key, kind);
    Day& day = Today();
    uint16_t i = 0;
    while (i < day.tallies && !(day.tally[i].record == record && TextEquals(day.tally[i].kind, key))) ++i;
    if (i == kTalliesADay) {
        ShowDay();
        i = 0;
    }
    Tally& t = day.tally[i];
    if (i == day.tallies) {
        ++day.tallies;
        t.record = record;
        t.count = t.minutes = 0;
        CopyText(t.kind, sizeof key, key);
    }
    ++t.count;
    t.minutes = static_cast<uint16_t>(t.minutes + minutes);
}

// Sums one line of the log; false when it is none the door writes.
static bool TakeLine(uint16_t length) {
    if (length == 0) return true;
    // The date's dashes, and the time, "node", the number and the keyword
    // after it.
    if (Line[4] != '-' || Line[7] != '-' || Line[kDateLength] != ' ') return false;
    const char* words = Line;
    for (uint16_t field = 0; field < 5; ++field) {
        words = FindText(words, " ");
        if (!words) return false;
        ++words;
    }
    Day& day = Today();
    Line[kDateLength] = 0;
    if (!TextEquals(day.date, Line)) {
        ShowDay();
        CopyText(day.date, sizeof day.date, Line);
    }
    // A refusal or an error, even after a grant that was not completed.
    --words;
    const char* kind = FindText(words, " exit ");
    if (!kind) kind = FindText(words, " runtime error ");
    if (kind) {
        Count(0, kind + 1, 0);
    } else {
        // END's own grant, or one a power cut left unfinished that a later
        // run completed.
        const char* minutes = FindText(words, " granted ");
        if (minutes) minutes += sizeof " granted " - 1;
        else if ((minutes = FindText(words, " completed "))) minutes += sizeof " completed " - 1;
        if (!minutes) return true;
        const char* record = FindText(minutes, " record ");
        if (!record) return false;
        Count(NumberAt(record + sizeof " record " - 1), "", static_cast<uint16_t>(NumberAt(minutes)));
    }
    return true;
}

void ReportLog() {
    ConsoleRestoreNormalColour();
    ReportLine[0] = 0;
    const char* path = SysopLogPath();
    if (!path) {
        ConsoleWriteLine(kReportNoLogText);
        return;
    }
    DosHandle handle;
    // Deny none: a compatibility-mode open and the nodes' deny-write opens
    // of a shared log would refuse each other under SHARE.
    IoResult result = DosOpen(path, kOpenReadOnlyDenyNone, &handle);
    if (result != kIoOk) {
        Say(kReportNotReadText, path, result);
        EndLine();
        return;
    }
    Today().date[0] = 0;
    Today().tallies = 0;
    uint16_t unread = 0, length;
    LineReader reader;
    StartReadingLines(&reader, handle);
    // A line a power cut left as NUL bytes is one not read; a line the door
    // appended after them is summed.
    while (ReadLine(&reader, Line, kLineCapacity, &length)) unread += reader.cut + !TakeLine(length);
    DosClose(handle);
    ShowDay();
    Say(kReportUnreadText, unread);
    EndLine();
}
