// The console line kept for the sysop's log.
#include "platform/console.h"
#include "platform/text.h"

char KeptConsoleLine[kKeptLineCapacity + 1];

void KeepConsoleLine(const char* text) {
    if (!KeptConsoleLine[0]) AppendText(KeptConsoleLine, sizeof KeptConsoleLine, text);
}
