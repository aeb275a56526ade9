// The console line kept for the sysop's log.
#include "platform/console.h"

char KeptConsoleLine[kKeptLineCapacity + 1];

void KeepConsoleLine(const char* text) {
    if (KeptConsoleLine[0]) return;
    uint16_t n = 0;
    for (; n < kKeptLineCapacity && text[n]; ++n) KeptConsoleLine[n] = text[n];
    KeptConsoleLine[n] = 0;
}
