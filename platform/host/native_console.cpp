// The native binary's console: each line on standard output, in its
// colour when that is a terminal.
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

// Setting a colour only changes the attribute byte kept here; ConsoleWriteLine turns it into an
// escape sequence for a terminal and resets the terminal after each line.
static uint8_t normalAttr = 0x07, textAttr = 0x07;

static const char* AnsiColour(uint8_t attr) {
    // The index has the PC's bit order, blue 1 and red 4, where ANSI has red 1 and blue 4:
    // attribute 4 gives "31".
    static const char* const codes[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                          "90", "94", "92", "96", "91", "95", "93", "97"};
    return codes[attr & 0x0F];
}

void ConsoleStart() { textAttr = normalAttr; }

void ConsoleClear() {}

void ConsoleSetColour(uint8_t colour, bool blink) {
    textAttr = static_cast<uint8_t>((textAttr & 0x70) | (colour & 0x0F) | (blink ? 0x80 : 0));
}

void ConsoleRestoreNormalColour() { textAttr = normalAttr; }

void ConsoleWriteLine(const char* text) {
    KeepConsoleLine(text);
    bool colour = isatty(1);
    if (colour) printf("\033[%s%sm", (textAttr & 0x80) ? "5;" : "", AnsiColour(textAttr));
    fputs(text, stdout);
    if (colour) fputs("\033[0m", stdout);
    fputs("\n", stdout);
    fflush(stdout);
}
