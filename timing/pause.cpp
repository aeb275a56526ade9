#include "timing/timing.h"
#include "platform/interrupt.h"

uint16_t DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void Pause(int16_t units) {
    switch (DelayMethod) {
    case DelayBiosService: PauseByBiosService(units); break;
    case DelayDosTime: PauseByDosTime(units); break;
    case DelayBiosTicks: PauseByBiosTicks(units); break;
    default: break;
    }
}

static int16_t Subtract(int16_t remaining, uint32_t passed) {
    int32_t left = static_cast<int32_t>(remaining) - static_cast<int32_t>(passed > 0x10000 ? 0x10000 : passed);
    return static_cast<int16_t>(left < -32768 ? -32768 : left);
}

// Ticks from one count to a later one that came out smaller: the count
// was reset at midnight. A real BIOS resets after 1800AFh, so a count
// read as 1800B0h is already the new day's tick 0; one whose count ran
// past the day's length is taken to have moved on by one tick.
static uint32_t TicksAcrossMidnight(uint32_t previous, uint32_t current) {
    if (previous <= kTicksPerDay) return kTicksPerDay - previous + current;
    return current + 1;
}

// --- Method 0: the BIOS time-of-day service -------------------------------

struct BiosServiceReading {
    uint16_t low;
    uint32_t count;
};

static BiosServiceReading ReadBiosService() {
    Registers regs;
    ClearRegisters(regs);
    regs.ah = 0x00;
    CallInterrupt(0x1A, regs);
    // The service clears its midnight flag as it reports it, so DOS would
    // miss the new day unless it is advanced here.
    if (regs.al == 1) AdvanceDosDate();
    return BiosServiceReading{regs.dx, (static_cast<uint32_t>(regs.cx) << 16) | regs.dx};
}

void PauseByBiosService(int16_t units) {
    BiosServiceReading first = ReadBiosService();
    BiosServiceReading previous;
    do previous = ReadBiosService();
    while (previous.low == first.low);

    int16_t remaining = units;
    do {
        ReleaseTimeSlice();
        BiosServiceReading current = ReadBiosService();
        uint32_t passed;
        if (current.low >= previous.low) {
            passed = static_cast<uint16_t>(current.low - previous.low);
        } else if (current.count > previous.count) {
            passed = current.count - previous.count;  // the low word wrapped
        } else {
            passed = TicksAcrossMidnight(previous.count, current.count);
        }
        remaining = Subtract(remaining, passed);
        previous = current;
    } while (remaining > 0);
}

void AdvanceDosDate() {
    Registers regs;
    ClearRegisters(regs);
    regs.ah = 0x2A;
    CallInterrupt(0x21, regs);
    uint16_t year = regs.cx;
    uint8_t month = regs.dh;
    uint8_t day = regs.dl;
    if (month < 1 || month > 12) return;

    DaysInMonth[1] = (year % 4 == 0) ? 29 : 28;
    ++day;
    if (day > DaysInMonth[month - 1]) {
        day = 1;
        ++month;
    }
    if (month > 12) {
        month = 1;
        ++year;
    }

    ClearRegisters(regs);
    regs.ah = 0x2B;
    regs.cx = year;
    regs.dh = month;
    regs.dl = day;
    CallInterrupt(0x21, regs);
}

// --- Method 1: the DOS time of day ----------------------------------------

static uint8_t ReadHundredths() {
    Registers regs;
    ClearRegisters(regs);
    regs.ah = 0x2C;
    CallInterrupt(0x21, regs);
    return regs.dl;
}

void PauseByDosTime(int16_t units) {
    // 5.5 hundredths a unit, against the 5.49 of a BIOS tick; held at the
    // ends of the 16-bit range, so that a long pause stays long and a
    // negative one still ends after its first pass.
    int32_t hundredths = 5 * static_cast<int32_t>(units) + units / 2;
    int16_t remaining = static_cast<int16_t>(hundredths > 32767 ? 32767 : hundredths < -32768 ? -32768 : hundredths);
    uint8_t first = ReadHundredths();
    uint8_t previous;
    do previous = ReadHundredths();
    while (previous == first);

    do {
        ReleaseTimeSlice();
        uint8_t current = ReadHundredths();
        if (current >= previous) {
            remaining = Subtract(remaining, static_cast<uint32_t>(current - previous));
        } else {
            remaining = Subtract(remaining, static_cast<uint32_t>((100 - previous) + current));
        }
        previous = current;
    } while (remaining > 0);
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

void PauseByBiosTicks(int16_t units) {
    uint32_t first = ReadTickCount();
    uint32_t previous;
    do previous = ReadTickCount();
    while (previous == first);

    int32_t target = static_cast<int32_t>(previous) + units;
    int32_t count;
    do {
        ReleaseTimeSlice();
        uint32_t current = ReadTickCount();
        if (current < previous) {
            // Reset at midnight: carry the target over into the new day.
            target -= static_cast<int32_t>(previous + TicksAcrossMidnight(previous, current) - current);
        }
        previous = current;
        count = static_cast<int32_t>(current);
    } while (count < target);
}
