// The DOS backend of the platform layer: start-up of the .COM, files,
// console, process and interrupts, every call through the one gate.
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/text.h"
#include "door/door.h"

extern "C" void CallInterruptGate(uint8_t vector, Registers* regs);
extern "C" void CriticalErrorHandler();
extern "C" void CtrlBreakHandler();
extern "C" uint8_t PspBytes[256];
extern "C" char _memory_paragraphs[];

// --- The gate and the BIOS data area ---------------------------------------

void CallInterrupt(uint8_t vector, Registers& regs) { CallInterruptGate(vector, &regs); }

void EnableInterrupts() { asm volatile("sti"); }

// FS reaches memory outside our segment; the compiled code never uses it
// and the gate puts it back, so it keeps the segment set here.
static void SetFs(uint16_t segment) { asm volatile("movw %0, %%fs" : : "r"(segment)); }

static uint16_t FsWord(uint16_t offset) {
    uint16_t value;
    asm volatile("movw %%fs:(%1), %0" : "=r"(value) : "r"(static_cast<uint32_t>(offset)) : "memory");
    return value;
}

static uint8_t FsByte(uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(static_cast<uint32_t>(offset)) : "memory");
    return value;
}

uint16_t ReadBiosDataWord(uint16_t offset) {
    SetFs(0x0040);
    return FsWord(offset);
}

static uint16_t Near(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

static uint16_t CodeSegment() {
    uint16_t segment;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// The block of the backend's own calls, and what the last one answered.
static Registers R;

// CX and DX as one value, CX the high word: DOS's seek takes a position so.
static constexpr uint32_t CxDx(uint16_t cx, uint16_t dx) { return (static_cast<uint32_t>(cx) << 16) | dx; }

// Loads AX, BX, CX, DX and ES (our segment). The other registers keep
// what the last call left there: none of the backend's services reads
// them, and the gate does not load the flags.
__attribute__((noinline)) static void Load(uint16_t ax, uint16_t bx, uint32_t cxdx) {
    R.ax = ax;
    R.bx = bx;
    R.cx = static_cast<uint16_t>(cxdx >> 16);
    R.dx = static_cast<uint16_t>(cxdx);
    R.es = CodeSegment();
}

// Issues a DOS call; the result is 0, or AX when the carry flag is set.
__attribute__((noinline)) static IoResult Dos(uint16_t ax, uint16_t bx, uint32_t cxdx) {
    Load(ax, bx, cxdx);
    CallInterrupt(0x21, R);
    return (R.flags & kCarryFlag) ? R.ax : static_cast<IoResult>(kIoOk);
}

__attribute__((noinline)) static void Video(uint16_t ax, uint16_t bx, uint32_t cxdx) {
    Load(ax, bx, cxdx);
    CallInterrupt(0x10, R);
}

// --- Files ------------------------------------------------------------------

// Find-first writes here, not over the command tail at PSP:80h.
static uint8_t DiskTransferArea[43];

static IoResult OpenOrCreate(uint16_t ax, const char* path, DosHandle* handle) {
    IoResult result = Dos(ax, 0, Near(path));
    if (result == kIoOk) *handle = R.ax;
    return result;
}

IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle) {
    return OpenOrCreate(static_cast<uint16_t>(0x3D00 | mode), path, handle);
}

IoResult DosCreate(const char* path, DosHandle* handle) { return OpenOrCreate(0x3C00, path, handle); }

IoResult DosSeek(DosHandle handle, int32_t position) { return Dos(0x4200, handle, static_cast<uint32_t>(position)); }

// The position that the last seek answered in DX:AX.
static uint32_t SeekPosition() { return CxDx(R.dx, R.ax); }

static IoResult Transfer(uint16_t function, DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;  // a write of 0 bytes would truncate the file
    IoResult result = Dos(function, handle, CxDx(count, Near(buffer)));
    if (result == kIoOk) *done = R.ax;
    return result;
}

IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return Transfer(0x3F00, handle, buffer, count, done);
}

IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return Transfer(0x4000, handle, buffer, count, done);
}

IoResult DosFileSize(DosHandle handle, uint32_t* size) {
    IoResult result = Dos(0x4201, handle, 0);  // where the handle stands
    uint32_t here = SeekPosition();
    if (result == kIoOk) {
        result = Dos(0x4202, handle, 0);  // the end
        *size = SeekPosition();
    }
    if (result == kIoOk) result = DosSeek(handle, static_cast<int32_t>(here));
    return result;
}

IoResult DosClose(DosHandle handle) { return Dos(0x3E00, handle, 0); }

IoResult DosCommit(DosHandle handle) { return Dos(0x6800, handle, 0); }

IoResult DosDelete(const char* path) { return Dos(0x4100, 0, Near(path)); }

IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size) {
    IoResult result = Dos(0x4E00, 0, CxDx(attributes, Near(path)));
    if (result == kIoOk) *size = LoadU32(DiskTransferArea + 0x1A);
    return result;
}

DosTime DosGetTime() {
    Dos(0x2C00, 0, 0);
    // DOSBox's tick count runs on past midnight without a reset, so its DOS
    // time can read hour 24 or more; the day's hour is what the door needs.
    return DosTime{static_cast<uint8_t>(R.ch % 24), R.cl, R.dh, R.dl};
}

// --- Console over the BIOS video services ---------------------------------

static uint8_t NormalAttribute;
static uint8_t TextAttribute;
static uint8_t VideoPage;
static uint8_t Columns;
static uint8_t LastRow;
static uint8_t CursorRow;
static uint8_t CursorColumn;

static uint16_t PageInBh() { return static_cast<uint16_t>(VideoPage << 8); }

void ConsoleStart() {
    Video(0x0F00, 0, 0);
    if (R.al > 3 && R.al != 7) {
        Video(0x0003, 0, 0);  // not a text mode: 80-column colour text
        Video(0x0F00, 0, 0);
    }
    VideoPage = R.bh;
    Columns = R.ah ? R.ah : 80;
    uint8_t rows = static_cast<uint8_t>(ReadBiosDataWord(0x0084));
    LastRow = (rows >= 24 && rows < 60) ? rows : 24;

    Video(0x0300, PageInBh(), 0);
    CursorRow = R.dh > LastRow ? LastRow : R.dh;
    CursorColumn = R.dl >= Columns ? 0 : R.dl;
    Video(0x0800, PageInBh(), 0);
    NormalAttribute = TextAttribute = R.ah;
}

static void PlaceCursor() { Video(0x0200, PageInBh(), CxDx(0, static_cast<uint16_t>((CursorRow << 8) | CursorColumn))); }

// Scrolls the window up by the lines (0: clears it) in the colour in force.
static void ScrollWindow(uint8_t lines) {
    Video(static_cast<uint16_t>(0x0600 | lines), static_cast<uint16_t>(TextAttribute << 8),
          CxDx(0, static_cast<uint16_t>((LastRow << 8) | (Columns - 1))));
}

void ConsoleClear() {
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
    for (; *text; ++text) {
        Video(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(*text)), PageInBh() | TextAttribute, CxDx(1, 0));
        if (++CursorColumn == Columns) NewLine();
        else PlaceCursor();
    }
    NewLine();
}

// --- Process ----------------------------------------------------------------

void GetFirstArgument(char* text, uint16_t capacity) {
    // The command tail: a length byte at PSP:80h, then the text and a CR.
    const uint8_t* at = PspBytes + 0x81;
    const uint8_t* end = at + (PspBytes[0x80] & 0x7F);
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    char* out = text;
    char* last = text + capacity - 1;
    for (; at < end && *at != ' ' && *at != '\t' && *at != '\r'; ++at)
        if (out < last) *out++ = static_cast<char>(*at);
    *out = 0;
}

bool GetEnvironmentVariable(const char* name, char* value, uint16_t capacity) {
    value[0] = 0;
    uint16_t segment = LoadU16(PspBytes + 0x2C);
    if (segment == 0) return false;
    SetFs(segment);
    // NAME=value strings, each ended by a NUL, and an empty one after the
    // last; the block is never larger than 32 KiB.
    for (uint16_t at = 0; at < 0x8000 && FsByte(at);) {
        const char* wanted = name;
        while (*wanted && FsByte(at) == static_cast<uint8_t>(*wanted)) {
            ++wanted;
            ++at;
        }
        bool match = !*wanted && FsByte(at) == '=';
        if (match) ++at;
        uint16_t n = 0;
        for (; at < 0x8000 && FsByte(at); ++at)
            if (match && n + 1 < capacity) value[n++] = static_cast<char>(FsByte(at));
        ++at;
        if (match) {
            value[n] = 0;
            return true;
        }
    }
    return false;
}

void BackendExit(uint8_t exitCode) {
    Dos(static_cast<uint16_t>(0x4C00 | exitCode), 0, 0);
    for (;;) {
    }
}

void BackendWriteStandardOutput(const char* text, uint16_t length) {
    uint16_t done;
    Transfer(0x4000, 1, text, length, &done);
}

void BackendCodeLocation(const void* address, uint16_t* segment, uint16_t* offset) {
    *segment = CodeSegment();
    *offset = Near(address);
}

static void SetVector(uint8_t vector, void (*handler)()) {
    // DS, which DOS takes for the handler's segment, is ours.
    Dos(static_cast<uint16_t>(0x2500 | vector), 0, Near(reinterpret_cast<const void*>(handler)));
}

extern "C" [[noreturn]] void DosStart() {
    // Keep only the paragraphs the image, its data, heap and stack need
    // (ES is our block).
    Dos(0x4A00, Near(_memory_paragraphs), 0);
    Dos(0x1A00, 0, Near(DiskTransferArea));

    // DOS puts both vectors back from the PSP when the program ends.
    SetVector(0x24, CriticalErrorHandler);
    SetVector(0x23, CtrlBreakHandler);

    DoorMain();
}

// --- What GCC needs even when freestanding ---------------------------------

extern "C" {
void* memcpy(void* to, const void* from, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    while (count--) *d++ = *s++;
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    if (d < s) {
        while (count--) *d++ = *s++;
    } else {
        while (count--) d[count] = s[count];
    }
    return to;
}

void* memset(void* to, int value, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    while (count--) *d++ = static_cast<uint8_t>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (; count--; ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}
}
