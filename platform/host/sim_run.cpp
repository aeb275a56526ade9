// The simulated PC's run: the command line and environment, the door's
// entry and its end (a halt ends the run, not the test), standard output.
#include <cstdio>

#include "door/door.h"
#include "platform/backend.h"
#include "platform/host/sim_internal.h"
#include "platform/process.h"

namespace {
// Thrown by the end of a run and caught where the run began, so that
// every frame between unwinds as C++ means it to.
struct RunEnded {};
}  // namespace

using namespace simpc;

void GetFirstArgument(char* text, uint16_t capacity) {
    text[0] = 0;
    const auto& args = Sim().args;
    if (args.empty()) return;
    // DOS hands the program a command tail of at most 126 characters.
    std::string first = args[0].substr(0, 126);
    snprintf(text, capacity, "%s", first.c_str());
}

bool GetEnvironmentVariable(const char* name, char* value, uint16_t capacity) {
    value[0] = 0;
    auto it = Sim().env.find(name);
    if (it == Sim().env.end()) return false;
    snprintf(value, capacity, "%s", it->second.c_str());
    return true;
}

namespace simpc {
[[noreturn]] void EndRun(int code) {
    Sim().exitCode = code;
    throw RunEnded{};
}

int Run() {
    Machine& m = Sim();
    m.log.clear();
    m.lines.clear();
    m.stdoutText.clear();
    m.handlesLeftOpen.clear();
    m.hung = false;
    m.exitCode = -1;
    ResetRunTime();
    HaltReset();
    try {
        DoorMain();
    } catch (const RunEnded&) {
    }
    CloseAllHandles();  // DOS closes what the program left open
    return m.exitCode;
}

int RunPart(const std::function<void()>& part) {
    Sim().exitCode = kPartReturned;
    try {
        part();
    } catch (const RunEnded&) {
    }
    return Sim().exitCode;
}
}  // namespace simpc

void BackendExit(uint8_t exitCode) { EndRun(exitCode); }

void BackendWriteStandardOutput(const char* text, uint16_t length) {
    if (Sim().beforeStandardOutput) Sim().beforeStandardOutput();
    Sim().stdoutText.append(text, length);
}

void BackendCodeLocation(const void* address, uint16_t* segment, uint16_t* offset) {
    *segment = 0;
    *offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}
