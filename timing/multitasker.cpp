#include "timing/timing.h"
#include "platform/interrupt.h"

uint8_t MultitaskerKind;
bool UseMultiplexRelease;
uint8_t DelayMethod;

static Registers Regs;

static void Call(uint8_t vector, uint16_t ax) {
    ClearRegisters(Regs);
    Regs.ax = ax;
    CallInterrupt(vector, Regs);
}

// One multitasker test: the call, and the answer that shows the
// multitasker is there: (AX & mask) == value, or != value.
struct MultitaskerTest {
    uint8_t vector;
    uint8_t kind;
    uint16_t ax, cx, dx, es;
    uint16_t mask, value;
    bool presentWhenEqual;
};

static const MultitaskerTest kTests[] = {
    // Under plain DOS this is a set-date call with the impossible year
    // 4445h ('DE', then 'SQ' in DX), which DOS refuses with AL = FFh.
    {0x21, DesqView, 0x2B01, 0x4445, 0x5351, 0x00B0, 0x00FF, 0x00FF, false},
    // AL = 00h or 80h: no Windows in enhanced mode.
    {0x2F, WindowsEnhanced, 0x1600, 0, 0, 0, 0x007F, 0x0000, false},
    // OS/2's DOS boxes report DOS version 20.
    {0x21, Os2, 0x3000, 0, 0, 0, 0x00FF, 20, true},
    {0x2F, WindowsStandard, 0x4680, 0, 0, 0, 0xFFFF, 0x0000, true},
    {0x21, DoubleDos, 0xE400, 0, 0, 0, 0x00FF, 0x0000, false},
};

void DetectMultitasker() {
    UseMultiplexRelease = true;
    DelayMethod = DelayDosTime;
    MultitaskerKind = NoMultitasker;

    for (const MultitaskerTest& test : kTests) {
        ClearRegisters(Regs);
        Regs.ax = test.ax;
        Regs.cx = test.cx;
        Regs.dx = test.dx;
        Regs.es = test.es;
        CallInterrupt(test.vector, Regs);
        if (((Regs.ax & test.mask) == test.value) == test.presentWhenEqual) {
            MultitaskerKind = test.kind;
            return;
        }
    }
}

void ReleaseTimeSlice() {
    if (MultitaskerKind == DesqView) {
        Call(0x15, 0x1000);
    } else if (MultitaskerKind == DoubleDos) {
        Call(0x21, 0xEE01);  // give away one slice
    } else {
        // The first answer decides for the whole run: where the release is
        // not supported, DOS's idle interrupt takes over for good.
        if (UseMultiplexRelease) {
            Call(0x2F, 0x1680);
            UseMultiplexRelease = Regs.al == 0x00;
        }
        if (!UseMultiplexRelease) Call(0x28, 0x0000);
    }
    EnableInterrupts();
}
