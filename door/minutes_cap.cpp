#include "door/minutes_cap.h"
#include "platform/process.h"
#include "platform/text.h"

MinutesCap Cap;

// The cap QUILMAX names; 0 for a value that is not a whole number from 1
// to 1440 (a sign, a blank, a letter, too many characters).
static uint16_t ReadCap() {
    int32_t most;
    const char* end = ReadDecimal(Cap.value, &most);
    // Within kCapValueShown characters the number cannot wrap.
    if (TextLength(Cap.value) > kCapValueShown || !end || *end || most < 1 || most > kMostMinutesCap) return 0;
    return static_cast<uint16_t>(most);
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
