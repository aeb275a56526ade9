// The sysop's log: when the environment variable QUILLOG names a file,
// each BEGIN and END appends one line to it as the door ends: the date,
// the time, the node, the keyword and what came of it.
#pragma once
#include "bbsdata/user_files.h"
#include "platform/types.h"

// The log QUILLOG names; null when there is none: QUILLOG unset, empty
// or naming NUL.
const char* SysopLogPath();
// Reads QUILLOG (SysopLogPath); when it names a file, the line is written by an exit
// handler that runs before every other one (install it last).
void StartSysopLog(const char* keyword);
// END, just before it credits: the caller's record and the minutes. The
// time words are taken from the records now and again at the end.
// completing: the grant is an earlier END's, cut short, finished now.
void LogGrant(int32_t record, uint16_t minutes, bool completing = false);
