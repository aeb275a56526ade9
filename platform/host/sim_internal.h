// What the parts of the simulated PC share among themselves; the tests
// use simulated_pc.h.
#pragma once
#include <string>

#include "platform/files.h"
#include "platform/host/simulated_pc.h"

namespace simpc {

// sim_run.cpp: ends the run with the exit code (-1 for a hang), by an
// exception that Run or RunPart catches, so every frame between unwinds.
[[noreturn]] void EndRun(int code);

// sim_clock.cpp: lets simulated time pass; a run longer than the
// machine's hang limit ends as a hang.
void PassTime(uint64_t delta);
void ResetRunTime();
uint32_t TickCount();
DosTime TimeOfDay();
// DOS reads the BIOS midnight flag when it reads its clock.
void ConsumeMidnightForDos();
bool ValidDate(int year, int month, int day);

// sim_machine.cpp: logs a call; a run that makes more calls than the
// machine's call limit ends as a hang.
void Log(Call call);
void CountCall();
// Applies a matching fault, if any: returns true when the call must fail
// with *code (and *extended behind it, if asked), or come up short by
// *shortBy.
bool Faulted(Op op, const std::string& dosPath, IoResult* code, int* shortBy, IoResult* extended = nullptr);

// sim_files.cpp: DOS closes what the program left open.
void CloseAllHandles();

}  // namespace simpc
