/*
 * Prints a line with the error code, built in the shared ReportLine, then advice for two of the
 * codes, and pauses.
 */
#include "bbsdata/io_error_exit.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "timing/timing.h"

enum : int16_t { kExplanationPauseUnits = 4 };

void ExplainIoError(uint16_t code) {
    ReportLine[0] = 0;
    Say(kIoErrorCodeText, code);
    EndLine();
    const char* advice = code == kDosTooManyOpenFiles ? kAdviceForNoHandles
                         : code == kIoReadPastEnd     ? kAdviceForCorruptFile
                                                      : nullptr;
    // For other codes advice is null and only the code line appears.
    if (advice) {
        ConsoleWriteLines(advice);
        ConsoleWriteLine("");
    }
    Pause(kExplanationPauseUnits);
}
