#include "bbsdata/io_error_exit.h"
#include "bbsdata/block_io.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

enum : int16_t { kExplanationPauseUnits = 4 };

static ExitHandlerFn PreviousExitHandler;

void InitSharedFileLayer() {
    LastIoError = kIoOk;
    PreviousExitHandler = ExitHandler;
    ExitHandler = ExplainIoErrorAtExit;
}

void ExplainIoErrorAtExit() {
    ExitHandler = PreviousExitHandler;
    if (LastIoError == kIoOk) return;

    char line[24] = "I/O Error Code = ";
    AppendDecimal(line, sizeof line, LastIoError);
    ConsoleWriteLine(line);
    if (LastIoError == kDosTooManyOpenFiles) {
        ConsoleWriteLine("This error may be due to lack of file handles. Increase the FILES= statement");
        ConsoleWriteLine("in your CONFIG.SYS file, reboot your system and try again.");
        ConsoleWriteLine("");
    } else if (LastIoError == kIoReadPastEnd) {
        ConsoleWriteLine("This error usually indicates that a data file is corrupt. If the error occured");
        ConsoleWriteLine("on a message subboard or file area, use the CONFIG program to repair the area.");
        ConsoleWriteLine("If it occured on the User or Alias file, run User/Balance. If you cannot");
        ConsoleWriteLine("resolve the problem, try restoring the affected files from your last backup.");
        ConsoleWriteLine("");
    }
    Pause(kExplanationPauseUnits);
}
