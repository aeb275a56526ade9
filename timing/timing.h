// Multitasker detection, time-slice release and pauses.
#pragma once
#include "platform/interrupt.h"
#include "platform/types.h"

enum : uint8_t {
    NoMultitasker = 0,
    DoubleDos = 1,
    DesqView = 2,
    WindowsStandard = 3,
    WindowsEnhanced = 4,
    Os2 = 5,
};

enum : uint8_t {
    DelayBiosService = 0,
    DelayDosTime = 1,
    DelayBiosTicks = 2,
};

// One multitasker check: the call, and the answer that shows the
// multitasker is there: (AX & mask) == value, or != value.
struct MultitaskerCheck {
    uint8_t vector;
    uint8_t kind;
    uint16_t ax, cx, dx, es;
    uint16_t mask, value;
    bool presentWhenEqual;
};

// The checks in the order they are made; the first that finds its
// multitasker decides the kind.
inline constexpr MultitaskerCheck kMultitaskerChecks[] = {
    // Under plain DOS this is a set-date call with the impossible year
    // 4445h ('DE', then 'SQ' in DX), which DOS refuses with AL = FFh.
    {0x21, DesqView, 0x2B01, 0x4445, 0x5351, 0x00B0, 0x00FF, 0x00FF, false},
    // AL = 00h or 80h: no Windows in enhanced mode.
    {0x2F, WindowsEnhanced, 0x1600, 0, 0, 0, 0x007F, 0x0000, false},
    // DOS's version call: OS/2's DOS boxes report version 20.
    {0x21, Os2, 0x3000, 0, 0, 0, 0x00FF, 20, true},
    {0x2F, WindowsStandard, 0x4680, 0, 0, 0, 0xFFFF, 0x0000, true},
    {0x21, DoubleDos, 0xE400, 0, 0, 0, 0x00FF, 0x0000, false},
};
// The version call is made even after a multitasker was found: the
// start-up needs the DOS version on every road.
enum : uint8_t { kDosVersionCheck = 2 };
static_assert(kMultitaskerChecks[kDosVersionCheck].ax == 0x3000, "INT 21h AX=3000h is DOS's version call");

// Makes the check's call with regs (what the service answered is left
// there) and says whether it found its multitasker.
bool RunMultitaskerCheck(const MultitaskerCheck& check, Registers& regs);

// The registers of the timing module's service calls (the clocks', the
// multitaskers'), holding the last one's answer.
extern Registers TimingRegisters;
// Calls the service with AX and every other register 0.
void CallTimingService(uint8_t vector, uint16_t ax);

extern uint8_t MultitaskerKind;
// The DOS version the version call answered at start-up: the major
// number in the high byte, the minor in the low (DOS 3.30 is 031Eh).
extern uint16_t DosVersion;
extern bool UseMultiplexRelease;
// The clock that Pause reads: 1 from start-up, then CONFIG.SL2's choice.
extern uint8_t DelayMethod;

// The timing module's start-up step: the multitasker checks, and the
// DOS version on every road through them.
void DetectMultitasker();
// Gives the rest of the time slice to the multitasker found at start-up.
void ReleaseTimeSlice();

// Waits the given number of BIOS clock ticks (about 54.9 ms each),
// giving time slices away while it waits.
void Pause(int16_t units);
void PauseByBiosService(int16_t units);
void PauseByDosTime(int16_t units);
void PauseByBiosTicks(int16_t units);
// Moves the DOS date on by one day (after the BIOS reported midnight).
void AdvanceDosDate();

enum : uint32_t { kTicksPerDay = 0x1800B0 };
