/*
 * Finds which multitasker, if any, is running and gives time slices away in the way that suits it.
 * DetectMultitasker runs the table of checks and sets the kind, the DOS version and the starting
 * delay method; ReleaseTimeSlice chooses its interrupt by that kind, so detection must come first.
 * Both leave their answers in TimingRegisters, where the next call overwrites them.
 */
#include "timing/timing.h"
#include "platform/interrupt.h"

uint8_t MultitaskerKind;
uint16_t DosVersion;
bool UseMultiplexRelease;
uint8_t DelayMethod;

Registers TimingRegisters;

void CallTimingService(uint8_t vector, uint16_t ax) {
    ClearRegisters(TimingRegisters);
    TimingRegisters.ax = ax;
    CallInterrupt(vector, TimingRegisters);
}

bool RunMultitaskerCheck(const MultitaskerCheck& check, Registers& regs) {
    ClearRegisters(regs);
    regs.ax = check.ax;
    regs.cx = check.cx;
    regs.dx = check.dx;
    regs.es = check.es;
    CallInterrupt(check.vector, regs);
    // With presentWhenEqual false the test is reversed: a masked AX that differs from the value
    // means found.
    return ((regs.ax & check.mask) == check.value) == check.presentWhenEqual;
}

void DetectMultitasker() {
    UseMultiplexRelease = true;
    DelayMethod = DelayDosTime;
    MultitaskerKind = NoMultitasker;

    for (const MultitaskerCheck& check : kMultitaskerChecks) {
        bool version = &check == &kMultitaskerChecks[kDosVersionCheck];
        // The first multitasker found wins, but the version check still runs, as DosVersion is set
        // nowhere else here.
        if (MultitaskerKind != NoMultitasker && !version) continue;
        bool found = RunMultitaskerCheck(check, TimingRegisters);
        // AL is the major number, AH the minor.
        if (version) DosVersion = static_cast<uint16_t>(TimingRegisters.al << 8 | TimingRegisters.ah);
        if (found && MultitaskerKind == NoMultitasker) MultitaskerKind = check.kind;
    }
}

void ReleaseTimeSlice() {
    if (MultitaskerKind == DesqView) {
        CallTimingService(0x15, 0x1000);
    } else if (MultitaskerKind == DoubleDos) {
        CallTimingService(0x21, 0xEE01);  // give away one slice
    } else {
        // The first answer decides for the whole run: where the release is
        // not supported, DOS's idle interrupt takes over for good.
        if (UseMultiplexRelease) {
            CallTimingService(0x2F, 0x1680);
            UseMultiplexRelease = TimingRegisters.al == 0x00;
        }
        if (!UseMultiplexRelease) CallTimingService(0x28, 0x0000);
    }
    EnableInterrupts();
}
