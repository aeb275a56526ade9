#include "door/sysop_log.h"
#include "door/door_steps.h"
#include "door/minutes_cap.h"
#include "bbsdata/block_io.h"
#include "bbsdata/config.h"
#include "bbsdata/user_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

enum : uint16_t {
    kLogPathCapacity = 79,
};
// A node that holds the log is waited out for about two seconds; nothing
// else is: a read-only file, a directory or a missing path stays so.
enum : int16_t { kLogTries = 18, kLogRetryPauseUnits = 2 };

// One character more than a path may have: a longer value is seen, not cut.
static char LogPath[kLogPathCapacity + 2];
static const char* LoggedKeyword;
static struct {
    bool noted, completing;
    // The grant's line is in the log (or was tried): the exit adds a line
    // only for an ending that has something to say.
    bool lineWritten;
    int32_t record;
    uint16_t minutes, configWord, userWord;
} Grant;
static ExitHandlerFn PreviousExitHandler;

static void WriteLogLineAtExit();

const char* SysopLogPath() {
    // QUILLOG=NUL, DOS's device that takes everything, switches the log off.
    if (!GetEnvironmentVariable("QUILLOG", LogPath, sizeof LogPath) || LogPath[0] == 0 || IsKeyword(LogPath, "NUL"))
        return nullptr;
    return LogPath;
}

void StartSysopLog(const char* keyword) {
    FailStopFile = nullptr;
    FillBytes(&Grant, 0, sizeof Grant);
    LoggedKeyword = nullptr;
    if (!SysopLogPath()) return;
    LoggedKeyword = keyword;
    KeptConsoleLine[0] = 0;  // the banner is no outcome
    PreviousExitHandler = ExitHandler;
    ExitHandler = WriteLogLineAtExit;
}

static uint16_t UserTimeWord() { return LoadU16(UserRecord + kUserTimeWord); }
static uint16_t ConfigTimeWord() { return LoadU16(ConfigRecord + kConfigTimeWord); }

void LogGrant(int32_t record, uint16_t minutes, bool completing) {
    Grant.noted = true;
    Grant.completing = completing;
    Grant.record = record;
    Grant.minutes = minutes;
    Grant.configWord = ConfigTimeWord();
    Grant.userWord = UserTimeWord();
}

// The grant's line (grantLine) or the line of how the run ended.
static void ComposeLogLine(bool grantLine) {
    ReportLine[0] = 0;
    ClockReading now = ReadClock();
    Say(kLogStartText, now.date.year, now.date.month, now.date.day, now.time.hour, now.time.minute, now.time.second,
        ConfigNodeNumber(),
        LoggedKeyword);
    if (grantLine) {
        Say(Grant.completing ? kLogCompletedText : kLogGrantedText, Grant.minutes);
        if (Cap.capped && !Grant.completing) Say(kLogOfText, Cap.asked);
        Say(kLogRecordText, Grant.record, Grant.configWord, ConfigTimeWord());
        Say(UserRecordHasTimeWord() ? kLogUserWordText : kLogNoUserWordText, Grant.userWord, UserTimeWord());
        if (Cap.ignored && !Grant.completing) Say(kCapIgnoredText, Cap.value);
    } else if (EndingByRunError) {
        Say(kLogRuntimeErrorText, EndingCode);
        if (FailStopFile) Say(kLogOnFileText, FailStopFile);
    } else if (KeptConsoleLine[0]) {
        // A refusal or a report, in the words the screen showed.
        Say(kLogExitText, EndingCode, KeptConsoleLine);
        if (LastIoError != kIoOk) Say(kLogIoErrorText, LastIoError);
    } else {
        Say(kLogDoneText);
    }
    // The line end in the room it needs: a long line loses its last
    // characters, never its end, so the next line starts on its own.
    uint16_t end = TextLength(ReportLine);
    if (end > kReportLineCapacity - sizeof "\r\n") end = kReportLineCapacity - sizeof "\r\n";
    CopyText(ReportLine + end, sizeof "\r\n", "\r\n");
}

// Opens the log for writing, one writer at a time, creating it if none
// exists; another writer's hold is waited out briefly, any other refusal
// ends the attempt at once.
static IoResult OpenLog(DosHandle* handle) {
    IoResult result = kDosPathNotFound;
    for (int16_t tries = 0; tries < kLogTries; ++tries) {
        result = DosOpen(LogPath, kOpenReadWriteDenyWrite, handle);
        // Only where no file of the name exists: another node may make it first.
        if (result == kDosFileNotFound) result = DosCreateNew(LogPath, handle);
        if (result == kDosFileExists) continue;
        // DOS answers a read-only file and a directory with 5 as it does
        // a sharing refusal; only its extended error tells them apart.
        if (!OpenRefusedWhileHeld(result)) return result;
        Pause(kLogRetryPauseUnits);
    }
    return result;
}

// Writes ReportLine to the open file unless result is already a failure,
// and closes it: the first failure, a short write being 101.
static IoResult WriteLineAndClose(DosHandle handle, IoResult result) {
    if (result == kIoOk) {
        uint16_t length = TextLength(ReportLine);
        uint16_t done = 0;
        result = DosWrite(handle, ReportLine, length, &done);
        if (result == kIoOk && done != length) result = kIoDiskFull;
    }
    IoResult closed = DosClose(handle);
    if (result == kIoOk) result = closed;
    return result;
}


// The line of this node's grant to the record: " node N " its node and
// " record R config " in it (no other line has that); one at a time.
static struct {
    char node[sizeof " node -32768 "];
    char record[sizeof " record -2147483648 config "];
} Wanted;

// The line read, in the caller's record's room: the grant's line is
// composed from the record before the search, and the record is not
// read again after it.
static char* const LineRead = reinterpret_cast<char*>(UserRecord);


// Whether the open log, from searchFrom to its end, holds the line of the
// noted grant.
static bool HoldsGrantLine(DosHandle handle, int32_t searchFrom) {
    Wanted.node[0] = Wanted.record[0] = 0;
    AppendFormat(Wanted.node, sizeof Wanted.node, " node \1 ", ConfigNodeNumber());
    AppendFormat(Wanted.record, sizeof Wanted.record, " record \1 config ", Grant.record);
    if (DosSeek(handle, searchFrom) != kIoOk) return false;
    // Not on the stack: the exit's line reaches here (with nothing to search).
    static LineReader reader;
    StartReadingLines(&reader, handle);
    uint16_t length;
    while (ReadLine(&reader, LineRead, sizeof UserRecord, &length)) {
        const char* node = FindText(LineRead, " node ");
        if (node && node == FindText(LineRead, Wanted.node) && FindText(node, Wanted.record)) return true;
    }
    return false;
}

// Appends the line (the grant's when grantLine) where searchFrom < 0 or
// the log holds no line of the grant from searchFrom on.
static IoResult AppendLogLine(bool grantLine, int32_t searchFrom) {
    ComposeLogLine(grantLine);
    // A name cut to the buffer would name another file.
    if (TextLength(LogPath) > kLogPathCapacity) return kDosPathNotFound;
    DosHandle handle;
    IoResult result = OpenLog(&handle);
    if (result != kIoOk) return result;
    bool device = false;
    result = DosIsDevice(handle, &device);
    // CON, NUL, PRN or a COM port: the line would go to the screen, a
    // printer or the caller's modem.
    if (result == kIoOk && device) result = kDosAccessDenied;
    uint32_t size = 0;
    if (result == kIoOk) result = DosFileSize(handle, &size);
    if (result == kIoOk && searchFrom >= 0 && static_cast<uint32_t>(searchFrom) < size &&
        HoldsGrantLine(handle, searchFrom))
        return DosClose(handle);
    if (result == kIoOk) result = DosSeek(handle, static_cast<int32_t>(size));
    return WriteLineAndClose(handle, result);
}

static void WriteLogLine(bool grantLine, int32_t searchFrom) {
    IoResult result = AppendLogLine(grantLine, searchFrom);
    if (result == kIoOk) return;
    // Nothing the door did or its exit code changes: the screen says so,
    // in the normal colour, as after the door's own lines (END writes the
    // grant's line before it restores that colour).
    ConsoleRestoreNormalColour();
    ReportLine[0] = 0;
    Say(kLogNotWrittenText, LogPath, result);
    EndLine();
}

int32_t SysopLogSize() {
    if (!LoggedKeyword) return kNoSysopLog;
    uint32_t size = 0;
    if (DosFindFirst(LogPath, kAttrHidden | kAttrSystem, &size) != kIoOk) size = 0;
    return static_cast<int32_t>(size);
}

void WriteGrantLine(int32_t searchFrom) {
    if (!LoggedKeyword) return;
    Grant.lineWritten = true;
    WriteLogLine(true, searchFrom);
    KeptConsoleLine[0] = 0;  // a line not written is no ending of the run
}

static void WriteLogLineAtExit() {
    ExitHandler = PreviousExitHandler;
    if (Grant.lineWritten && !EndingByRunError && !KeptConsoleLine[0]) return;
    WriteLogLine(false, kNoSysopLog);
}

const char* FindText(const char* text, const char* word) {
    for (; *text; ++text) {
        const char* t = text;
        const char* w = word;
        while (*w && *t == *w) ++t, ++w;
        if (!*w) return text;
    }
    return nullptr;
}

void StartReadingLines(LineReader* reader, DosHandle handle) {
    reader->handle = handle;
    reader->next = reader->got = 0;
}

bool ReadLine(LineReader* reader, char* line, uint16_t capacity, uint16_t* length) {
    uint16_t n = 0;
    bool any = false;
    reader->cut = false;
    for (;;) {
        if (reader->next == reader->got) {
            reader->next = 0;
            if (DosRead(reader->handle, reader->chunk, sizeof reader->chunk, &reader->got) != kIoOk) reader->got = 0;
            if (!reader->got) break;
        }
        char c = static_cast<char>(reader->chunk[reader->next++]);
        any = true;
        if (c == '\n') break;
        if (c == 0 || c == kEndOfText) {
            reader->cut |= c == 0;
            n = 0;
        } else if (c != '\r' && n < capacity - 1) {
            line[n++] = c;
        }
    }
    line[n] = 0;
    *length = n;
    return any;
}
