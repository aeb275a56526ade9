// Multitasker detection, time-slice release and pauses.
#pragma once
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

extern uint8_t MultitaskerKind;
extern bool UseMultiplexRelease;
// The clock that Pause reads: 1 from start-up, then CONFIG.SL2's choice.
extern uint8_t DelayMethod;
extern uint16_t DaysInMonth[12];

// The timing module's start-up step.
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
