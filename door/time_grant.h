// END, the time grant, in the steps it reads the BBS in; CHECK takes the
// same steps one at a time and shows what each read, and stops where END
// would refuse, before END's first write.
#pragma once
#include "door/door_steps.h"
#include "platform/calendar.h"
#include "platform/files.h"

// What END's steps have read so far.
struct EndReading {
    char startFileName[kStartTimeFileNameCapacity];
    CalendarDate today;
    DosTime now;
    uint16_t granted;  // the minutes END grants, QUILMAX applied
    int32_t record;    // the caller's USER.SL2 record
};
extern EndReading End;

// Each step returns the refusal END makes there, or null to go on; a
// refusal's step has closed the start-time file.
// CONFIG.SL2 opened, the start-time file named.
const Refusal* EndOpensConfig();
// The start-time file opened (for writing, as END needs it, or only for
// reading) and read; the date and the time now.
const Refusal* EndReadsStartFile(bool forWriting);
// An event due; a start-time file holding text that is no number is the
// fail-stop error 106.
const Refusal* EndChecksEvent();
// The start time against the clock: used up, out of date, behind; the
// minutes granted.
const Refusal* EndTimesStart();
// USER.SL2 opened and the caller's record read.
const Refusal* EndReadsCaller();
// Where a power cut left a grant unfinished: USER.SL2 opened and that
// grant's caller's record read, as its completion reads it first.
const Refusal* EndReadsUnfinishedCaller();

// The node's next BEGIN or END, before anything else: a grant that a power
// cut left unfinished in the start-time file (door/start_file.h) is
// finished, logged, and the start time marked used.
void FinishUnfinishedGrant(CalendarDate today, DosTime now);

// QUILMARK END: the steps, then the grant; a refusal ends the run.
void GrantElapsedTime();
