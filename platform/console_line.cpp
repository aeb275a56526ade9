// The line being built, and the console line kept for the sysop's log.
#include "platform/console.h"
#include "platform/text.h"

char ReportLine[kReportLineCapacity];
char KeptConsoleLine[kKeptLineCapacity + 1];

void Say(const char* format, ...) {
    va_list values;
    va_start(values, format);
    AppendFormatList(ReportLine, sizeof ReportLine, format, values);
    va_end(values);
}

void EndLine() {
    ConsoleWriteLine(ReportLine);
    ReportLine[0] = 0;
}

void ConsoleWriteLines(const char* lines) {
    for (; *lines; lines += TextLength(lines) + 1) ConsoleWriteLine(lines);
}

void KeepConsoleLine(const char* text) {
    if (!KeptConsoleLine[0]) AppendText(KeptConsoleLine, sizeof KeptConsoleLine, text);
}
