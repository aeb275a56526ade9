// One line of text being built, for CHECK's screen and the sysop's log
// (one at a time: CHECK writes no log).
#pragma once
#include "platform/types.h"

enum : uint16_t { kReportLineCapacity = 200 };
extern char ReportLine[kReportLineCapacity];

void SayText(const char* text);
void SayNumber(const char* before, int32_t value);
// Three numbers of at least two digits each, the first after the text,
// the others after the separator: a date or a time of day.
void SayTriple(const char* before, char separator, uint16_t first, uint16_t second, uint16_t third);
