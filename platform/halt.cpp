// The exit-handler chain, halting, and the fail-stop runtime-error line.
#include "platform/process.h"
#include "platform/backend.h"
#include "platform/text.h"

ExitHandlerFn ExitHandler = nullptr;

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
    RunExitHandlers();
    BackendExit(exitCode);
}

static void AppendHex4(char* text, uint16_t capacity, uint16_t value) {
    char digits[5];
    for (int i = 3; i >= 0; --i) {
        uint8_t nibble = value & 0xF;
        digits[i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
        value >>= 4;
    }
    digits[4] = 0;
    AppendText(text, capacity, digits);
}

__attribute__((noinline)) void RunError(uint16_t errorNumber) {
    uint16_t segment, offset;
    BackendCodeLocation(__builtin_return_address(0), &segment, &offset);
    RunExitHandlers();

    char line[40] = "Runtime error ";
    char digits[4] = {
        static_cast<char>('0' + errorNumber / 100 % 10),
        static_cast<char>('0' + errorNumber / 10 % 10),
        static_cast<char>('0' + errorNumber % 10), 0};
    AppendText(line, sizeof line, digits);
    AppendText(line, sizeof line, " at ");
    AppendHex4(line, sizeof line, segment);
    AppendText(line, sizeof line, ":");
    AppendHex4(line, sizeof line, offset);
    AppendText(line, sizeof line, ".\r\n");
    BackendWriteStandardOutput(line, TextLength(line));
    BackendExit(static_cast<uint8_t>(errorNumber));
}
