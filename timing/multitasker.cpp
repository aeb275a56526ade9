#include "timing/timing.h"
#include "platform/interrupt.h"

uint8_t MultitaskerKind;
bool UseMultiplexRelease;
uint8_t DelayMethod;

static Registers Call(uint8_t vector, uint16_t ax) {
    Registers regs;
    ClearRegisters(regs);
    regs.ax = ax;
    CallInterrupt(vector, regs);
    return regs;
}

static bool DesqViewPresent() {
    // Under plain DOS this is a set-date call with the impossible year
    // 4445h, which DOS refuses with AL = FFh.
    Registers regs;
    ClearRegisters(regs);
    regs.ax = 0x2B01;
    regs.cx = 0x4445;  // 'DE'
    regs.dx = 0x5351;  // 'SQ'
    regs.es = 0x00B0;
    regs.di = 0x0000;
    CallInterrupt(0x21, regs);
    return regs.al != 0xFF;
}

static bool WindowsEnhancedPresent() {
    uint8_t al = Call(0x2F, 0x1600).al;
    return al != 0x00 && al != 0x80;
}

static bool Os2Present() { return Call(0x21, 0x3000).al == 20; }

static bool WindowsStandardPresent() { return Call(0x2F, 0x4680).ax == 0x0000; }

static bool DoubleDosPresent() { return Call(0x21, 0xE400).al != 0x00; }

void DetectMultitasker() {
    UseMultiplexRelease = true;
    DelayMethod = DelayDosTime;
    MultitaskerKind = NoMultitasker;

    if (DesqViewPresent()) MultitaskerKind = DesqView;
    if (MultitaskerKind == NoMultitasker && WindowsEnhancedPresent()) MultitaskerKind = WindowsEnhanced;
    if (MultitaskerKind == NoMultitasker && Os2Present()) MultitaskerKind = Os2;
    if (MultitaskerKind == NoMultitasker && WindowsStandardPresent()) MultitaskerKind = WindowsStandard;
    if (MultitaskerKind == NoMultitasker && DoubleDosPresent()) MultitaskerKind = DoubleDos;
}

void ReleaseTimeSlice() {
    if (MultitaskerKind == DesqView) {
        Call(0x15, 0x1000);
    } else if (MultitaskerKind == DoubleDos) {
        Call(0x21, 0xEE01);  // give away one slice
    } else if (UseMultiplexRelease) {
        // The first answer decides for the whole run: where the release is
        // not supported, DOS's idle interrupt takes over for good.
        if (Call(0x2F, 0x1680).al != 0x00) {
            UseMultiplexRelease = false;
            Call(0x28, 0x0000);
        }
    } else {
        Call(0x28, 0x0000);
    }
    EnableInterrupts();
}
