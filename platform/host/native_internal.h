// What the parts of the native backend share among themselves: the door
// on real files with the host's clock, for the native binary that many
// nodes run at once (tests/multinode).
#pragma once
#include "platform/calendar.h"
#include "platform/files.h"

namespace native {

// native_process.cpp: the command line the door reads.
void StartProcess(int argc, char** argv);
// native_files.cpp: the host directory that is drive C:, the one drive
// (the current directory is the process's own).
void StartFiles(const char* root);

// native_clock.cpp: the host's local time as the PC's clocks give it.
uint32_t TickCount();  // BIOS ticks since midnight
DosTime TimeOfDay();
CalendarDate Today();

}  // namespace native
