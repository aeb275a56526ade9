#include "platform/clock.h"

static uint32_t HundredthsOfDay(DosTime t) {
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
}

ClockReading ReadClock() {
    DosTime before = DosGetTime();
    ClockReading now{DosGetDate(), DosGetTime()};
    if (HundredthsOfDay(now.time) < HundredthsOfDay(before)) now.date = DosGetDate();
    while (now.time.hour >= 24) {
        now.time.hour = static_cast<uint8_t>(now.time.hour - 24);
        now.date = NextDay(now.date);
    }
    return now;
}
