// The exit-handler chain, halting, and the fail-stop runtime-error line.
#include "platform/process.h"
#include "platform/backend.h"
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

    char line[40] = {};
    CopyText(line, sizeof line, kRuntimeErrorText);
    AppendNumber(line, sizeof line, errorNumber, 10, 3);
    AppendText(line, sizeof line, kRuntimeErrorAtText);
    AppendNumber(line, sizeof line, segment, 16, 4);
    AppendText(line, sizeof line, ":");
    AppendNumber(line, sizeof line, offset, 16, 4);
    AppendText(line, sizeof line, ".\r\n");
    BackendWriteStandardOutput(line, TextLength(line));
    BackendExit(static_cast<uint8_t>(errorNumber));
}
