// The simulated PC's interrupts: plain DOS 5's answers (or the test's
// own first), the BIOS data area, and the log of every call.
#include <utility>

#include "platform/host/sim_internal.h"
#include "platform/interrupt.h"

namespace simpc {

// An interrupt goes to the machine's answer hook first, and comes here if there is none or it
// declines; the registers before and after are then logged. Clock reads and released time slices
// pass simulated time, so a waiting loop moves on. PassTime and CountCall can end the run by an
// exception, so what follows them may not happen.
static void DefaultAnswer(uint8_t vector, Registers& r) {
    Machine& m = Sim();
    switch (vector) {
    case 0x21:
        switch (r.ah) {
        case 0x2A:
            // This must come before the date is read, since a pending midnight moves it to the
            // next day.
            ConsumeMidnightForDos();
            r.cx = m.year;
            r.dh = m.month;
            r.dl = m.day;
            r.al = 2;
            break;
        case 0x2B:
            if (ValidDate(r.cx, r.dh, r.dl)) {
                m.year = r.cx;
                m.month = r.dh;
                m.day = r.dl;
                r.al = 0x00;
            } else {
                r.al = 0xFF;
            }
            break;
        case 0x2C: {
            ConsumeMidnightForDos();
            DosTime t = TimeOfDay();
            r.ch = t.hour;
            r.cl = t.minute;
            r.dh = t.second;
            r.dl = t.hundredths;
            PassTime(m.microsPerClockRead);
            break;
        }
        case 0x30:
            r.al = 5;
            r.ah = 0;
            break;
        default:
            break;  // DoubleDOS calls and the like: plain DOS leaves them alone
        }
        break;
    case 0x1A:
        if (r.ah == 0x00) {
            uint32_t ticks = TickCount();
            r.cx = static_cast<uint16_t>(ticks >> 16);
            r.dx = static_cast<uint16_t>(ticks);
            r.al = m.midnightFlag ? 1 : 0;
            // Whoever reads the flag takes it: DOS no longer sees this midnight, and its date
            // stays where it was.
            m.midnightFlag = false;
            PassTime(m.microsPerClockRead);
        }
        break;
    case 0x2F:
        if (r.ax == 0x1600) r.al = 0x00;
        if (r.ax == 0x1680) PassTime(m.microsPerRelease);
        break;
    case 0x28:
    case 0x15:
        PassTime(m.microsPerRelease);
        break;
    default:
        break;
    }
}

}  // namespace simpc

using namespace simpc;

void CallInterrupt(uint8_t vector, Registers& regs) {
    Call call;
    call.op = Op::Interrupt;
    call.vector = vector;
    call.in = regs;
    // If the run ends in here, this interrupt is missing from the log.
    if (!(Sim().answer && Sim().answer(vector, regs))) DefaultAnswer(vector, regs);
    call.out = regs;
    Sim().log.push_back(std::move(call));
    CountCall();
}

void EnableInterrupts() {}

uint16_t ReadBiosDataWord(uint16_t offset) {
    Machine& m = Sim();
    uint16_t value = 0;
    if (!(m.biosData && m.biosData(offset, value))) {
        uint32_t ticks = TickCount();
        // With ticks at 0x0012F345, offset 0x6C reads 0xF345 and 0x6E reads 0x0012.
        if (offset == 0x6C) value = static_cast<uint16_t>(ticks);
        if (offset == 0x6E) value = static_cast<uint16_t>(ticks >> 16);
        if (offset == 0x84) value = 24;
    }
    Call call;
    call.op = Op::BiosData;
    call.position = offset;
    call.done = value;
    m.log.push_back(std::move(call));
    // Time passes after the value is taken and logged, and only for the low word, the one that
    // changes with each tick.
    if (offset == 0x6C) PassTime(m.microsPerClockRead);
    return value;
}

