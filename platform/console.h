// The colour text console, written through the BIOS video services.
#pragma once
#include "platform/types.h"

enum : uint8_t {
    kColourLightBlue = 9,
    kColourLightRed = 12,
    kColourLightMagenta = 13,
};

// Start-up step: a display that is not in a text mode is switched to
// 80-column colour text; the attribute at the cursor becomes the normal
// colour and the colour in force.
void ConsoleStart();
// Clears the screen in the colour in force and homes the cursor.
void ConsoleClear();
// Sets the foreground colour (0..15), keeping the background.
void ConsoleSetColour(uint8_t colour, bool blink);
void ConsoleRestoreNormalColour();
// Writes text at the cursor, then ends the line (scrolling at the bottom).
void ConsoleWriteLine(const char* text);
// Writes each line of the text, each ending with a NUL, until an empty one.
void ConsoleWriteLines(const char* lines);

// The first line written since KeptConsoleLine was last emptied, cut to
// kKeptLineCapacity characters, for the sysop's log; each backend's
// ConsoleWriteLine hands every line to KeepConsoleLine.
enum : uint16_t { kKeptLineCapacity = 80 };
extern char KeptConsoleLine[kKeptLineCapacity + 1];
void KeepConsoleLine(const char* text);

// One line of text being built, for the screen or the sysop's log (one at
// a time: each user empties it first).
enum : uint16_t { kReportLineCapacity = 200 };
extern char ReportLine[kReportLineCapacity];
// Appends the format with its values (platform/text.h: AppendFormat).
void Say(const char* format, ...);
// Writes the line made so far on the screen and empties it.
void EndLine();
