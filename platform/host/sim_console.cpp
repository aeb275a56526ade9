// The simulated PC's console: a 25 by 80 text screen with attributes,
// and every line written.
#include <utility>

#include "platform/console.h"
#include "platform/host/sim_internal.h"

using namespace simpc;

// Writing a line puts its characters into the machine's screen cells at the cursor and records the
// whole line in the machine's lines and log. The colours and the cursor live here, outside the
// machine, so a reset leaves them alone: ConsoleStart must run before a new run's output.
static uint8_t normalAttr, textAttr;
static int cursorRow, cursorColumn;

static void LogConsole(const std::string& what) {
    Call call;
    call.op = Op::Console;
    call.text = what;
    Sim().log.push_back(std::move(call));
}

void ConsoleStart() {
    Machine& m = Sim();
    if (m.startMode > 3 && m.startMode != 7) m.videoModeSet = 3;
    normalAttr = textAttr = m.startAttr;
    cursorRow = cursorColumn = 0;
    LogConsole("start");
}

void ConsoleClear() {
    Machine& m = Sim();
    for (auto& row : m.screen)
        for (Cell& cell : row) cell = Cell{' ', textAttr};
    cursorRow = cursorColumn = 0;
    ++m.clears;
    LogConsole("clear");
}

void ConsoleSetColour(uint8_t colour, bool blink) {
    // Bits 4 to 6, the background, stay: colour 0x0C with blink over 0x17 gives 0x9C.
    textAttr = static_cast<uint8_t>((textAttr & 0x70) | (colour & 0x0F) | (blink ? 0x80 : 0));
}

void ConsoleRestoreNormalColour() { textAttr = normalAttr; }

static void NewLine() {
    Machine& m = Sim();
    cursorColumn = 0;
    if (cursorRow < 24) {
        ++cursorRow;
        return;
    }
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) m.screen[r][c] = m.screen[r + 1][c];
    for (Cell& cell : m.screen[24]) cell = Cell{' ', textAttr};
}

void ConsoleWriteLine(const char* text) {
    Machine& m = Sim();
    KeepConsoleLine(text);
    m.lines.push_back(ConsoleLine{text, textAttr});
    LogConsole(text);
    for (const char* p = text; *p; ++p) {
        m.screen[cursorRow][cursorColumn] = Cell{*p, textAttr};
        // A line of exactly 80 characters wraps here and again after the loop, which leaves an
        // empty row.
        if (++cursorColumn == 80) NewLine();
    }
    NewLine();
}

