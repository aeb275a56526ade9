// The simulated PC's clock: the BIOS tick count, the DOS time and date,
// the midnight flag, and the simulated time a run takes.
#include "platform/calendar.h"
#include "platform/host/sim_internal.h"
#include "platform/interrupt.h"

namespace simpc {

static uint64_t runMicros;  // simulated time this run has taken, for the hang bound

void ResetRunTime() { runMicros = 0; }

static constexpr uint64_t kMicrosPerDay = 86400ull * 1000000;

uint32_t Machine::Ticks() const {
    // 1193180 / 65536 ticks a second.
    return static_cast<uint32_t>(micros * 1193180ull / 65536ull / 1000000ull);
}

void Machine::SetTime(int hour, int minute, int second, int hundredths) {
    // The start of the tick in which the DOS time reads as given.
    uint64_t target = ((hour * 60ull + minute) * 60ull + second) * 1000000ull + hundredths * 10000ull;
    uint64_t t = (target * 1193180ull + 65536ull * 1000000ull - 1) / (65536ull * 1000000ull);
    micros = (t * 65536ull * 1000000ull + 1193180ull - 1) / 1193180ull;
}

void PassTime(uint64_t delta) {
    Machine& m = Sim();
    uint64_t before = m.micros;
    m.micros += delta;
    if (!m.dosboxClock && m.micros >= kMicrosPerDay && before < kMicrosPerDay) {
        m.micros -= kMicrosPerDay;
        m.midnightFlag = true;
    }
    runMicros += delta;
    if (runMicros > m.hangLimitMicros) {
        m.hung = true;
        EndRun(-1);
    }
}

uint32_t TickCount() { return Sim().Ticks(); }

DosTime TimeOfDay() {
    Machine& m = Sim();
    // DOS derives its time from the tick count, so the hundredths move in
    // steps of about 5.5.
    uint64_t centis = static_cast<uint64_t>(m.Ticks()) * 65536ull * 100ull / 1193180ull;
    DosTime t;
    t.hundredths = static_cast<uint8_t>(m.dosHundredths >= 0 ? m.dosHundredths : centis % 100);
    uint64_t seconds = centis / 100;
    t.second = static_cast<uint8_t>(seconds % 60);
    t.minute = static_cast<uint8_t>(seconds / 60 % 60);
    t.hour = static_cast<uint8_t>(seconds / 3600);
    return t;
}

void ConsumeMidnightForDos() {
    Machine& m = Sim();
    if (!m.midnightFlag) return;
    m.midnightFlag = false;
    CalendarDate next = NextDay(CalendarDate{m.year, m.month, m.day});
    m.year = next.year;
    m.month = next.month;
    m.day = next.day;
}

bool ValidDate(int year, int month, int day) {
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
    return day <= DaysInMonth(static_cast<uint16_t>(year), static_cast<uint8_t>(month));
}

}  // namespace simpc

using namespace simpc;

DosTime DosGetTime() {
    Registers regs;
    ClearRegisters(regs);
    regs.ah = 0x2C;
    CallInterrupt(0x21, regs);
    return DosTime{regs.ch, regs.cl, regs.dh, regs.dl};
}


CalendarDate DosGetDate() {
    Registers regs;
    ClearRegisters(regs);
    regs.ah = 0x2A;
    CallInterrupt(0x21, regs);
    return CalendarDate{regs.cx, regs.dh, regs.dl};
}
