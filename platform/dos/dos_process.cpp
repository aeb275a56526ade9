// The process: its command line and environment from the PSP, standard
// output, the code location of the runtime-error line, and the exit.
#include "platform/backend.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/dos/calling.h"
#include "platform/dos/dos_services.h"

void GetFirstArgument(char* text, uint16_t capacity) {
    // The command tail: a length byte at PSP:80h, then the text and a CR.
    const uint8_t* at = PspBytes + 0x81;
    const uint8_t* end = at + (PspBytes[0x80] & 0x7F);
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    char* out = text;
    char* last = text + capacity - 1;
    for (; at < end && *at != ' ' && *at != '\t' && *at != '\r'; ++at)
        if (out < last) *out++ = static_cast<char>(*at);
    *out = 0;
}

bool GetEnvironmentVariable(const char* name, char* value, uint16_t capacity) {
    value[0] = 0;
    uint16_t segment = LoadU16(PspBytes + 0x2C);
    if (segment == 0) return false;
    SetFs(segment);
    // NAME=value strings, each ended by a NUL, and an empty one after the
    // last; the block is never larger than 32 KiB.
    for (uint16_t at = 0; at < 0x8000 && FsByte(at);) {
        const char* wanted = name;
        while (*wanted && FsByte(at) == static_cast<uint8_t>(*wanted)) {
            ++wanted;
            ++at;
        }
        bool match = !*wanted && FsByte(at) == '=';
        if (match) ++at;
        uint16_t n = 0;
        for (; at < 0x8000 && FsByte(at); ++at)
            if (match && n + 1 < capacity) value[n++] = static_cast<char>(FsByte(at));
        ++at;
        if (match) {
            value[n] = 0;
            return true;
        }
    }
    return false;
}

void BackendExit(uint8_t exitCode) {
    Dos(static_cast<uint16_t>(0x4C00 | exitCode), 0, 0);
    for (;;) {
    }
}

void BackendWriteStandardOutput(const char* text, uint16_t length) {
    if (length) Dos(0x4000, 1, CxDx(length, Near(text)));
}

void BackendCodeLocation(const void* address, uint16_t* segment, uint16_t* offset) {
    *segment = CodeSegment();
    *offset = Near(address);
}
