// The process: its command line and environment, the exit-handler chain,
// halting and fail-stop errors.
#pragma once
#include "platform/types.h"

// Copies the first command-line argument (empty if none), cut to
// capacity - 1 characters, into text.
void GetFirstArgument(char* text, uint16_t capacity);
// Copies the value of an environment variable (empty if it is not set),
// cut to capacity - 1 characters. Returns whether it was set.
bool GetEnvironmentVariable(const char* name, char* value, uint16_t capacity);

// The exit-handler chain. A handler reads ExitHandler when it installs
// itself, remembers it, and puts it back first thing when it runs, so
// the last installed runs first.
typedef void (*ExitHandlerFn)();
extern ExitHandlerFn ExitHandler;

// While the exit handlers run: the code the process ends with, and
// whether a fail-stop error ends it (the code is then its number).
extern uint16_t EndingCode;
extern bool EndingByRunError;
// The file the fail-stop operations in hand work on, for the sysop's log
// (null when none has been named).
extern const char* FailStopFile;

// Runs the exit handlers and ends the process with the exit code.
[[noreturn]] void Halt(uint8_t exitCode);
// Fail-stop: runs the exit handlers, then writes "Runtime error NNN at
// SSSS:OOOO." on standard output and exits with the error number.
[[noreturn]] void RunError(uint16_t errorNumber);
// An abort-only critical error (INT 24h) with its DOS error code: the
// fail-stop end with error 150 + the code. Another one raised while the
// door ends so (by a close of an exit handler, by the runtime-error line)
// exits at once with the first one's number: the ending never starts over.
[[noreturn]] void EndOnCriticalError(uint8_t dosErrorCode);
