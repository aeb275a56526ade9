// The console's last line, kept for the sysop's log.
#include "platform/console.h"

char LastConsoleLine[kKeptLineCapacity + 1];

void KeepConsoleLine(const char* text) {
    uint16_t n = 0;
    for (; n < kKeptLineCapacity && text[n]; ++n) LastConsoleLine[n] = text[n];
    LastConsoleLine[n] = 0;
}
