// One line of text being built, for CHECK's screen and the sysop's log
// (one at a time: CHECK writes no log).
#pragma once
#include "platform/types.h"

enum : uint16_t { kReportLineCapacity = 200 };
extern char ReportLine[kReportLineCapacity];

// Appends the format with its values (platform/text.h: AppendFormat).
void Say(const char* format, ...);
// Writes the line made so far on the screen and empties it.
void EndLine();
