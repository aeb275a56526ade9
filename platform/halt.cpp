// The exit-handler chain, halting, and the fail-stop runtime-error line.
#include "platform/process.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/text.h"

ExitHandlerFn ExitHandler = nullptr;
uint16_t EndingCode;
bool EndingByRunError;
const char* FailStopFile;

static void RunExitHandlers() {
    // Each handler puts back the one it replaced, so this walks the chain
    // from the last installed to the first.
    while (ExitHandler) {
        ExitHandlerFn handler = ExitHandler;
        ExitHandler = nullptr;
        handler();
    }
}

void Halt(uint8_t exitCode) {
    EndingCode = exitCode;
    EndingByRunError = false;
    RunExitHandlers();
    BackendExit(exitCode);
}

__attribute__((noinline)) void RunError(uint16_t errorNumber) {
    uint16_t segment, offset;
    BackendCodeLocation(__builtin_return_address(0), &segment, &offset);
    EndingCode = errorNumber;
    EndingByRunError = true;
    RunExitHandlers();

    ReportLine[0] = 0;
    Say(kRuntimeErrorText, errorNumber, segment, offset);
    BackendWriteStandardOutput(ReportLine, TextLength(ReportLine));
    BackendExit(static_cast<uint8_t>(errorNumber));
}

// 150 write-protected, 151 unknown unit, 152 drive not ready, ... (the
// DOS error codes of a critical error stay below 106, so the number and
// the exit code are one byte).
constexpr uint8_t kCriticalErrorBase = 150;
static uint8_t CriticalErrorNumber;  // 0 until the first abort-only critical error

void EndOnCriticalError(uint8_t dosErrorCode) {
    if (!CriticalErrorNumber) {
        CriticalErrorNumber = static_cast<uint8_t>(kCriticalErrorBase + dosErrorCode);
        RunError(CriticalErrorNumber);
    }
    BackendExit(CriticalErrorNumber);
}

void HaltReset() {
    ExitHandler = nullptr;
    CriticalErrorNumber = 0;
}
