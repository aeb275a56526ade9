#include "door/minutes_cap.h"
#include "platform/process.h"
#include "platform/text.h"

MinutesCap Cap;

// The cap QUILMAX names; 0 for a value that is not a whole number from 1
// to 1440 (a sign, a blank, a letter, too many characters).
static uint16_t ReadCap() {
    if (TextLength(Cap.value) > kCapValueShown) return 0;
    uint16_t most = 0;
    for (const char* c = Cap.value; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        most = static_cast<uint16_t>(most * 10 + (*c - '0'));
        if (most > kMostMinutesCap) return 0;
    }
    return most;
}

uint16_t CapMinutes(uint16_t minutes) {
    Cap.asked = minutes;
    Cap.capped = Cap.ignored = false;
    if (!GetEnvironmentVariable("QUILMAX", Cap.value, sizeof Cap.value) || !Cap.value[0]) return minutes;
    uint16_t most = ReadCap();
    Cap.ignored = most == 0;
    if (Cap.ignored || minutes <= most) return minutes;
    Cap.capped = true;
    return most;
}
