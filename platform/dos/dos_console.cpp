// The console over the BIOS video services (INT 10h).
#include "platform/console.h"
#include "platform/dos/dos_services.h"

static uint8_t NormalAttribute;
static uint8_t TextAttribute;
static uint8_t VideoPage;
static uint8_t Columns;
static uint8_t LastRow;
static uint8_t CursorRow;
static uint8_t CursorColumn;

static uint16_t PageInBh() { return static_cast<uint16_t>(VideoPage << 8); }

enum : uint16_t { kVgaGraphicsIndex = 0x3CE, kVgaGraphicsData = 0x3CF };

// Modes 0-3 (colour) and 7 (monochrome) are text on every adapter. A
// VGA's higher modes may be text too (132 columns, 43, 50 or 60 rows):
// its graphics controller tells (register 6, bit 0 set for graphics).
// An EGA's registers cannot be read back, so there only the
// mode number counts.
static bool IsTextMode(uint8_t mode) {
    if (mode <= 3 || mode == 7) return true;
    if (Low(Video(0x1A00, 0, 0).ax) != 0x1A) return false;  // no VGA
    uint8_t index = PortIn(kVgaGraphicsIndex);
    PortOut(kVgaGraphicsIndex, 6);
    bool graphics = PortIn(kVgaGraphicsData) & 1;
    PortOut(kVgaGraphicsIndex, index);
    return !graphics;
}

void ConsoleStart() {
    ServiceAnswer mode = Video(0x0F00, 0, 0);
    // Bit 7 of the mode is the "screen not cleared" flag of the last mode
    // set, which some BIOSes report back: it does not make another mode.
    if (!IsTextMode(Low(mode.ax) & 0x7F)) {
        Video(0x0003, 0, 0);  // not a text mode: 80-column colour text
        mode = Video(0x0F00, 0, 0);
    }
    VideoPage = Low(ReadBiosDataWord(0x0062));  // the active page
    Columns = High(mode.ax) ? High(mode.ax) : 80;
    uint8_t rows = static_cast<uint8_t>(ReadBiosDataWord(0x0084));
    LastRow = (rows >= 24 && rows < 60) ? rows : 24;

    uint16_t cursor = Video(0x0300, PageInBh(), 0).dx;
    CursorRow = High(cursor) > LastRow ? LastRow : High(cursor);
    CursorColumn = Low(cursor) >= Columns ? 0 : Low(cursor);
    NormalAttribute = TextAttribute = High(Video(0x0800, PageInBh(), 0).ax);
}

static void PlaceCursor() { Video(0x0200, PageInBh(), CxDx(0, static_cast<uint16_t>((CursorRow << 8) | CursorColumn))); }

// Scrolls the window up by the lines (0: clears it) in the colour in force.
static void ScrollWindow(uint8_t lines) {
    Video(static_cast<uint16_t>(0x0600 | lines), static_cast<uint16_t>(TextAttribute << 8),
          CxDx(0, static_cast<uint16_t>((LastRow << 8) | (Columns - 1))));
}

// Out of line: one copy serves the start-up and every refusal.
__attribute__((noinline)) void ConsoleClear() {
    ScrollWindow(0);
    CursorRow = CursorColumn = 0;
    PlaceCursor();
}

void ConsoleSetColour(uint8_t colour, bool blink) {
    TextAttribute = static_cast<uint8_t>((TextAttribute & 0x70) | (colour & 0x0F) | (blink ? 0x80 : 0));
}

void ConsoleRestoreNormalColour() { TextAttribute = NormalAttribute; }

static void NewLine() {
    CursorColumn = 0;
    if (CursorRow < LastRow) ++CursorRow;
    else ScrollWindow(1);
    PlaceCursor();
}

void ConsoleWriteLine(const char* text) {
    KeepConsoleLine(text);
    for (; *text; ++text) {
        Video(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(*text)), PageInBh() | TextAttribute, CxDx(1, 0));
        if (++CursorColumn == Columns) NewLine();
        else PlaceCursor();
    }
    NewLine();
}
