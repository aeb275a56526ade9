// The node's start-time file QUIL<node>.DAT: the start time BEGIN wrote,
// its date, the grant END has under way and the mark that the start time
// was used up. Text lines, kStartFileSize bytes in all:
//
//   10                                               the start hour
//   50                                               the start minute
//   2026-12-22                                       the start date
//   grant 15 record 2 config 100>115 user 22>37 log 1234 check 5A3C
//                                                    the grant under way
//   used 2026-12-22 11:05 check 1B2F                 the start time used up
//   (spaces)                                         up to the fixed size
//
// Lines 3 to 5 may be empty: a start time without its date (an older
// Quillmark's file of two lines), no grant under way, not used yet. Lines
// 4 and 5 end with a check over the start time and the line itself; a
// line whose check fails reads as empty, so a cut while DOS wrote it
// leaves what was there before: nothing. The grant's "log" is the size
// of the sysop's log when the grant was made (-1 where QUILLOG named
// none): the node's next run, finishing the grant, looks for its line
// from there on (door/sysop_log.h).
//
// Every write is the whole file from byte 0, at its fixed size, over the
// file that is there: lines that do not change are written with the same
// bytes, so a write cut short can change only the line that changes. No
// write after BEGIN's first makes the file longer or shorter, so no DOS
// cluster is allocated or freed in it.
#pragma once
#include "bbsdata/block_io.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "platform/types.h"

enum : uint16_t { kStartFileSize = 160 };

// What END is about to write, on the disk before either record is: the
// caller's record and both time words before and after the minutes.
struct GrantIntent {
    int32_t minutes;
    int32_t record;
    int32_t configBefore, configAfter;
    int32_t userBefore, userAfter;
    // The sysop's log's size before the grant's line (kNoSysopLog: none).
    int32_t logSize;
};

struct StartFile {
    int16_t hour, minute;
    bool notANumber;  // line 1 or 2 holds text that is not a number (error 106)
    bool dated;
    CalendarDate date;
    bool granting;  // line 4: a grant was under way
    GrantIntent grant;
    bool used;  // line 5: the start time was used up, at usedOn usedHour:usedMinute
    CalendarDate usedOn;
    int32_t usedHour, usedMinute;
};

// The node's start-time file, as read by ReadStartFile; one a run.
extern StartFile Start;

// Opens the existing file (for reading and writing when forWriting);
// false when there is none to open.
bool OpenStartFile(const char* name, bool forWriting);
// Creates the file that does not exist yet, open for writing.
void CreateStartFile(const char* name);
// Reads the open file into Start; the file stays open.
void ReadStartFile();
// Whether the hour and the minute are a time of day BEGIN writes.
bool StartTimeOfDay();
// Writes Start as the whole file from byte 0; with BlockWriteToDisk
// committed on to the disk. What DOS answered, a short write being 101.
IoResult WriteStartFile(BlockOperation operation);
// Closes the file; what DOS answered (a write it held fails here).
IoResult CloseStartFile();

// How the start time stands against the clock.
enum StartAge : uint8_t { kStartInTime, kClockBehindStart, kStartStale };
// The minutes END grants from Start's time to now. A dated start: today's
// the minutes since, the previous date's at a later time of day than now
// across midnight; any other date is stale. An undated one: the time now
// earlier by 12 hours or more is the next day's, by less the clock is
// behind.
StartAge MinutesSince(CalendarDate today, DosTime now, uint16_t* granted);
