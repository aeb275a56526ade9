#include "bbsdata/io_error_exit.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "timing/timing.h"

enum : int16_t { kExplanationPauseUnits = 4 };

void ExplainIoError(uint16_t code) {
    char line[sizeof kIoErrorCodeText + kDecimalDigits16];
    CopyText(line, sizeof line, kIoErrorCodeText);
    AppendDecimal(line, sizeof line, code);
    ConsoleWriteLine(line);
    const char* advice = code == kDosTooManyOpenFiles ? kAdviceForNoHandles
                         : code == kIoReadPastEnd     ? kAdviceForCorruptFile
                                                      : nullptr;
    if (advice) {
        for (; *advice; advice += TextLength(advice) + 1) ConsoleWriteLine(advice);
        ConsoleWriteLine("");
    }
    Pause(kExplanationPauseUnits);
}
