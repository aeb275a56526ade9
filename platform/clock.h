// The date and the time of day as one moment, for the start time, the
// grant and the log's line.
#pragma once
#include "platform/calendar.h"
#include "platform/files.h"

struct ClockReading {
    CalendarDate date;
    DosTime time;  // hour 0 to 23
};

// The timer tick of midnight can fall between DOS's answers for the date
// and for the time, and some DOSes move the date on only in the get-time
// call: the date is read between two readings of the time, and read again
// where the time passed midnight between them. An hour of 24 or more
// (DOSBox) carries its days into the date.
ClockReading ReadClock();
