#include "platform/clock.h"

ClockReading ReadClock() {
    DosTime before = DosGetTime();
    ClockReading now{DosGetDate(), DosGetTime()};
    // Only midnight turns the hour back between two readings so close.
    if (now.time.hour < before.hour) now.date = DosGetDate();
    while (now.time.hour >= 24) {
        now.time.hour = static_cast<uint8_t>(now.time.hour - 24);
        now.date = NextDay(now.date);
    }
    return now;
}
