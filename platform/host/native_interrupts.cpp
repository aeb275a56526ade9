// The native binary's interrupts: plain DOS 5's answers from the host's
// clock, a time slice given away for real, and the BIOS data area's clock.
#include <time.h>

#include "platform/host/native_internal.h"
#include "platform/interrupt.h"

void CallInterrupt(uint8_t vector, Registers& r) {
    switch (vector) {
    case 0x21:
        if (r.ah == 0x2A) {
            CalendarDate today = native::Today();
            r.cx = today.year;
            r.dh = today.month;
            r.dl = today.day;
        } else if (r.ah == 0x2B) {
            r.al = 0xFF;  // the host's date is the host's to set
        } else if (r.ah == 0x2C) {
            DosTime t = native::TimeOfDay();
            r.ch = t.hour;
            r.cl = t.minute;
            r.dh = t.second;
            r.dl = t.hundredths;
        } else if (r.ah == 0x30) {
            r.al = 5;
            r.ah = 0;
        }
        break;
    case 0x1A:
        if (r.ah == 0x00) {
            uint32_t ticks = native::TickCount();
            r.cx = static_cast<uint16_t>(ticks >> 16);
            r.dx = static_cast<uint16_t>(ticks);
            r.al = 0;  // the host's clock keeps its own day
        }
        break;
    case 0x2F:
        if (r.ax == 0x1600) r.al = 0x00;
        if (r.ax == 0x1680) {
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
            r.al = 0x00;
        }
        break;
    default:
        break;  // other multitaskers' calls: plain DOS leaves them alone
    }
}

void EnableInterrupts() {}

uint16_t ReadBiosDataWord(uint16_t offset) {
    uint32_t ticks = native::TickCount();
    if (offset == 0x6C) return static_cast<uint16_t>(ticks);
    if (offset == 0x6E) return static_cast<uint16_t>(ticks >> 16);
    if (offset == 0x84) return 24;  // the last row of the screen
    return 0;
}
