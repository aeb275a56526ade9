// The native binary's clocks: the host's local time as the BIOS tick
// count, the DOS time and the DOS date.
#include <time.h>

#include "platform/host/native_internal.h"

static void Now(tm* local, long* nanos) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    localtime_r(&now.tv_sec, local);
    *nanos = now.tv_nsec;
}

uint32_t native::TickCount() {
    tm local;
    long nanos;
    Now(&local, &nanos);
    uint64_t micros = ((local.tm_hour * 60ull + local.tm_min) * 60ull + local.tm_sec) * 1000000ull + nanos / 1000;
    // 1193180 / 65536 ticks a second.
    return static_cast<uint32_t>(micros * 1193180ull / 65536ull / 1000000ull);
}

DosTime native::TimeOfDay() {
    tm local;
    long nanos;
    Now(&local, &nanos);
    return DosTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                   static_cast<uint8_t>(local.tm_sec), static_cast<uint8_t>(nanos / 10000000)};
}

CalendarDate native::Today() {
    tm local;
    long nanos;
    Now(&local, &nanos);
    return CalendarDate{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                        static_cast<uint8_t>(local.tm_mday)};
}

DosTime DosGetTime() { return native::TimeOfDay(); }

CalendarDate DosGetDate() { return native::Today(); }
