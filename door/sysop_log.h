// The sysop's log: when the environment variable QUILLOG names a file,
// each BEGIN and END appends one line to it: the date, the time, the
// node, the keyword and what came of it. A grant's line is written as
// soon as both time words are, before the start time is marked used
// (door/time_grant.cpp), so that a power cut leaves either the line in
// the log or the grant for the node's next run to finish and log; the
// line of how the run ended follows at the exit when there is more to
// say (a refusal, a runtime error).
#pragma once
#include "bbsdata/user_files.h"
#include "platform/files.h"
#include "platform/types.h"

// The log QUILLOG names; null when there is none: QUILLOG unset, empty
// or naming NUL.
const char* SysopLogPath();
// Reads QUILLOG (SysopLogPath); when it names a file, the line of the
// run's ending is written by an exit handler that runs before every other
// one (install it last).
void StartSysopLog(const char* keyword);

// What the grant's line records of where the log stood: no log named.
enum : int32_t { kNoSysopLog = -1 };
// The log's size as its directory entry gives it (a line another node is
// appending may not be counted yet: never more than the log holds), 0
// when there is no such file yet, kNoSysopLog when there is no log.
int32_t SysopLogSize();
// Notes a grant of minutes to the caller's record, with both time words
// as the records hold them now. completing: the grant is an earlier
// END's, cut short, finished now.
void LogGrant(int32_t record, uint16_t minutes, bool completing = false);
// Writes the noted grant's line with the time words as they are now.
// searchFrom >= 0: only where the log, from that byte on, holds no line
// of this node's grant to the record (an earlier run wrote it before a
// power cut). A log that cannot be written stops nothing: the screen says so.
void WriteGrantLine(int32_t searchFrom);

// Where word starts in text; null when it is not there.
const char* FindText(const char* text, const char* word);
// The open file read a line at a time from where it stands.
struct LineReader {
    DosHandle handle;
    uint16_t next, got;
    bool cut;  // the line read last held NUL bytes: what a power cut leaves of a line
    uint8_t chunk[32];
};
void StartReadingLines(LineReader* reader, DosHandle handle);
// The next line's text, up to capacity - 1 characters, into line
// (NUL-ended, the carriage return dropped) and its length; false at the
// end of the file, or at a read that fails. NUL bytes (a power cut's) and
// a Ctrl-Z (an editor's end of text) are no text: a line appended after
// them begins after the last of them.
bool ReadLine(LineReader* reader, char* line, uint16_t capacity, uint16_t* length);
