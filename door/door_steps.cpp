/*
 * Builds the node's start-time file name in the shared ReportLine, and ends a refused run by
 * drawing the refusal, closing CONFIG.SL2 and halting.
 */
#include "door/door_steps.h"
#include "bbsdata/config.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"

void StartTimeFileName(int16_t node, char* name, uint16_t capacity) {
    // Say appends, so text left here would become part of the name.
    ReportLine[0] = 0;
    Say("QUIL\1.DAT", node);
    CopyText(name, capacity, ReportLine);
    ReportLine[0] = 0;
}

bool IsKeyword(const char* typed, const char* keyword) {
    for (;; ++typed, ++keyword) {
        char c = *typed;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != *keyword) return false;
        // Both words end together here; EN typed for END has already failed, 0 against D.
        if (!c) return true;
    }
}

bool OpenConfigNamingStartFile(char* name) {
    if (!OpenConfig()) return false;
    // The caller's name must hold kStartTimeFileNameCapacity bytes; a failed open leaves it
    // untouched.
    StartTimeFileName(ConfigNodeNumber(), name, kStartTimeFileNameCapacity);
    return true;
}

void ShowRefusal(const Refusal& refusal) {
    ConsoleSetColour(refusal.colour & ~kRefusalBlinks, refusal.colour & kRefusalBlinks);
    ConsoleWriteLine(refusal.line1);
    if (refusal.line2) ConsoleWriteLine(refusal.line2);
    ConsoleRestoreNormalColour();
}

void Refuse(const Refusal& refusal) {
    // Cleared in the normal colour: DOS and the batch file write into the
    // cells as they are left.
    ConsoleRestoreNormalColour();
    ConsoleClear();
    ShowRefusal(refusal);
    CloseConfig();
    Halt(kExitDone);
}
