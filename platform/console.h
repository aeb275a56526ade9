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

// The first line written since KeptConsoleLine was last emptied, cut to
// kKeptLineCapacity characters, for the sysop's log; each backend's
// ConsoleWriteLine hands every line to KeepConsoleLine.
enum : uint16_t { kKeptLineCapacity = 80 };
extern char KeptConsoleLine[kKeptLineCapacity + 1];
void KeepConsoleLine(const char* text);
