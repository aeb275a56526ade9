#include "timing/timing.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "platform/interrupt.h"


// Ticks from one count to a later one that came out smaller: the count
// was reset at midnight. A real BIOS resets after 1800AFh, so a count
// read as 1800B0h is already the new day's tick 0; one whose count ran
// past the day's length is taken to have moved on by one tick.
static uint32_t TicksAcrossMidnight(uint32_t previous, uint32_t current) {
    if (previous <= kTicksPerDay) return kTicksPerDay - previous + current;
    return current + 1;
}

// --- Method 0: the BIOS time-of-day service -------------------------------

static uint32_t ReadBiosService() {
    CallTimingService(0x1A, 0x0000);
    uint32_t count = (static_cast<uint32_t>(TimingRegisters.cx) << 16) | TimingRegisters.dx;
    // The service clears its midnight flag as it reports it, so DOS would
    // miss the new day unless it is advanced here.
    if (TimingRegisters.al == 1) AdvanceDosDate();
    return count;
}

static uint32_t BiosServiceTicks(uint32_t previous, uint32_t current) {
    if (static_cast<uint16_t>(current) >= static_cast<uint16_t>(previous))
        return static_cast<uint16_t>(current - previous);
    if (current > previous) return current - previous;  // the low word wrapped
    return TicksAcrossMidnight(previous, current);
}

void AdvanceDosDate() {
    CallTimingService(0x21, 0x2A00);
    CalendarDate date{TimingRegisters.cx, TimingRegisters.dh, TimingRegisters.dl};
    if (date.month < 1 || date.month > 12) return;
    date = NextDay(date);

    // The set-date call reads AX, CX and DX only; the others are as the
    // get-date call left them.
    TimingRegisters.ax = 0x2B00;
    TimingRegisters.cx = date.year;
    TimingRegisters.dh = date.month;
    TimingRegisters.dl = date.day;
    CallInterrupt(0x21, TimingRegisters);
}

// --- Method 2: the tick count in the BIOS data area -----------------------

static uint32_t ReadTickCount() {
    // The timer interrupt may carry into the high word between the two
    // reads; a high word that reads the same on both sides of the low
    // word gives a count that really stood there.
    uint16_t high, low;
    do {
        high = ReadBiosDataWord(0x6E);
        low = ReadBiosDataWord(0x6C);
    } while (high != ReadBiosDataWord(0x6E));
    return (static_cast<uint32_t>(high) << 16) | low;
}

static uint32_t TickCountPassed(uint32_t previous, uint32_t current) {
    if (current >= previous) return current - previous;
    return TicksAcrossMidnight(previous, current);
}

// --- The wait on the two tick clocks --------------------------------------

struct PauseClock {
    uint32_t (*read)();
    uint32_t (*passed)(uint32_t previous, uint32_t current);
    uint32_t edgeBits;  // the bits of a reading that show the clock moved on
};

static const PauseClock kClockOfBiosService = {ReadBiosService, BiosServiceTicks, 0xFFFF};  // its low word
static const PauseClock kClockOfBiosTicks = {ReadTickCount, TickCountPassed, 0xFFFFFFFF};

// Waits for the clock's next edge, then counts down what passes from
// there, giving a time slice away before each reading. A pause of 0 or
// less still ends after its first pass.
static void PauseOn(const PauseClock& clock, int16_t remaining) {
    uint32_t first = clock.read();
    uint32_t previous;
    do previous = clock.read();
    while (((previous ^ first) & clock.edgeBits) == 0);

    for (;;) {
        ReleaseTimeSlice();
        uint32_t current = clock.read();
        uint32_t passed = clock.passed(previous, current);
        previous = current;
        if (remaining <= 0 || passed >= static_cast<uint16_t>(remaining)) return;
        remaining = static_cast<int16_t>(remaining - passed);
    }
}

// --- Method 1: the DOS time of day ----------------------------------------

static uint8_t ReadHundredths() { return DosGetTime().hundredths; }

static uint16_t HundredthsPassed(uint8_t previous, uint8_t current) {
    if (current >= previous) return current - previous;
    return (100 - previous) + current;
}

// Some DOS versions answer 0 hundredths for good: a pause that only waited
// for them to move would hang the node. So the BIOS tick count, the clock
// DOS's time comes from, is read beside them, before them in every pass.
// The edge is the first move of either. Once the ticks have moved on twice
// while the hundredths stood still, the pause ends on the ticks at its
// units; whatever DOS answers, it ends one tick after them at the latest.
// On a sound clock the hundredths move at every tick and end the pause
// first. Twice, not once: the timer may strike between the two readings of
// a pass, and the hundredths then show the tick a pass early.
void PauseByDosTime(int16_t units) {
    // 5.5 hundredths a unit, against the 5.49 of a BIOS tick; held at the
    // top of the 16-bit range, so that a long pause stays long. A negative
    // one, like 0, ends after its first pass.
    int32_t hundredths = 5 * static_cast<int32_t>(units) + units / 2;
    int16_t remaining = static_cast<int16_t>(hundredths > 32767 ? 32767 : hundredths < 0 ? 0 : hundredths);

    uint32_t lastCount = ReadTickCount();
    uint8_t previous = ReadHundredths();
    uint16_t still = 0;      // ticks the hundredths have stood still
    uint16_t sinceEdge = 0;  // ticks since the edge
    bool counting = false;   // past the edge: the first reading that moved
    bool byTicks = false;
    for (;;) {
        if (counting) ReleaseTimeSlice();
        uint32_t count = ReadTickCount();
        uint8_t current = ReadHundredths();
        uint16_t ticks = static_cast<uint16_t>(TickCountPassed(lastCount, count));
        lastCount = count;
        still = current == previous ? static_cast<uint16_t>(still + ticks) : 0;
        if (still >= 2) byTicks = true;
        uint8_t before = previous;
        previous = current;
        if (!counting) {
            counting = current != before || ticks != 0;
            continue;
        }
        sinceEdge = static_cast<uint16_t>(sinceEdge + ticks);
        uint16_t passed = HundredthsPassed(before, current);
        if (remaining <= 0 || passed >= static_cast<uint16_t>(remaining) ||
            sinceEdge + byTicks > static_cast<uint16_t>(units))
            return;
        remaining = static_cast<int16_t>(remaining - passed);
    }
}

void PauseByBiosService(int16_t units) { PauseOn(kClockOfBiosService, units); }

void PauseByBiosTicks(int16_t units) { PauseOn(kClockOfBiosTicks, units); }

void Pause(int16_t units) {
    if (DelayMethod == DelayBiosService) PauseByBiosService(units);
    else if (DelayMethod == DelayDosTime) PauseByDosTime(units);
    else if (DelayMethod == DelayBiosTicks) PauseByBiosTicks(units);
}
