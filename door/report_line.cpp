#include "door/report_line.h"
#include "platform/console.h"
#include "platform/text.h"

char ReportLine[kReportLineCapacity];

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
