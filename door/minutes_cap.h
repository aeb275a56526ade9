// QUILMAX: the most minutes one END grants, when the sysop sets it in the
// environment. Unset or empty, END grants every minute since BEGIN.
#pragma once
#include "platform/types.h"

enum : uint16_t {
    kMostMinutesCap = 1440,  // a day
    // The characters of QUILMAX that are read and shown; a longer value
    // is no whole number of minutes of a day.
    kCapValueShown = 8,
};

struct MinutesCap {
    uint16_t asked;  // the minutes since BEGIN, before the cap
    bool capped;     // there were more than QUILMAX allows
    bool ignored;    // QUILMAX holds no whole number from 1 to 1440
    char value[kCapValueShown + 2];  // as set: one more character is seen, not cut
};
extern MinutesCap Cap;

// END: of the minutes since BEGIN, the ones it grants.
uint16_t CapMinutes(uint16_t minutes);
