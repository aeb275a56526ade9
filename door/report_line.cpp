/*
 * Builds a line by appending to one shared buffer, which a caller must empty before starting
 * another.
 */
#include "door/report_line.h"
#include "platform/text.h"

char ReportLine[kReportLineCapacity];

void SayText(const char* text) { AppendText(ReportLine, sizeof ReportLine, text); }

void SayNumber(const char* before, int32_t value) {
    SayText(before);
    AppendDecimal(ReportLine, sizeof ReportLine, value);
}

// With ':' and 9, 5, 30 the line gains 09:05:30 after the text.
void SayTriple(const char* before, char separator, uint16_t first, uint16_t second, uint16_t third) {
    char between[2] = {separator, 0};
    SayText(before);
    uint16_t values[3] = {first, second, third};
    for (uint8_t i = 0; i < 3; ++i) {
        if (i) SayText(between);
        AppendNumber(ReportLine, sizeof ReportLine, values[i], 10, 2);
    }
}
