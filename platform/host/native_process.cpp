// The native binary's process: its command line, the host's environment,
// standard output, and its end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/host/native_internal.h"
#include "platform/process.h"

static std::string firstArgument;

void native::StartProcess(int argc, char** argv) {
    // DOS hands the program a command tail of at most 126 characters.
    if (argc > 1) firstArgument = std::string(argv[1]).substr(0, 126);
}

void GetFirstArgument(char* text, uint16_t capacity) { snprintf(text, capacity, "%s", firstArgument.c_str()); }

bool GetEnvironmentVariable(const char* name, char* value, uint16_t capacity) {
    const char* set = std::getenv(name);
    snprintf(value, capacity, "%s", set ? set : "");
    return set != nullptr;
}

void BackendExit(uint8_t exitCode) {
    fflush(stdout);
    _exit(exitCode);
}

void BackendWriteStandardOutput(const char* text, uint16_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

void BackendCodeLocation(const void* address, uint16_t* segment, uint16_t* offset) {
    *segment = 0;
    *offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}
