// PROBE.COM: measures the pauses of the real program's timing code under
// DOS, and shows what the multitasker checks answered. Built only for the
// tests; the shipped QUILMARK.COM has no such entry.
//
// Output, one line each on standard output:
//   check INT 21 AX=2B01 -> AX=2BFF       each check of the door's table, then the release
//   multitasker check 1 INT 21 AX=2B01 CX=4445 DX=5351 ES=00B0 kind 2: AX=2BFF absent
//                                         each check of the table (timing/timing.h), in its
//                                         order: its call, the kind it looks for, what the
//                                         service answered and what the door reads in it
//   kind K                                what the door's detection found
//   dos version 5.0                       the version it read on the way
//   hundredths 38 43 49 54                DOS's hundredths just after each of four ticks:
//                                         they move on a sound clock, not on one that
//                                         answers 0 hundredths for good
//   method M units U: ticks D releases R multiplex X
// (R the DOS idle calls, X the INT 2Fh AX=1680h releases). With the
// argument MIDNIGHT it only pauses MIDNIGHT_UNITS with method 0 and shows
// the DOS date after it, "date YYYY-MM-DD", to start just before midnight.
#include "platform/backend.h"
#include "platform/dos/calling.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/text.h"
#include "timing/timing.h"

static void Print(const char* text) { BackendWriteStandardOutput(text, TextLength(text)); }

// Appends the decimal digits of value, with a minus sign when negative.
static void AppendDecimal(char* text, uint16_t capacity, int32_t value) { AppendNumber(text, capacity, value, 10, 0); }

static uint32_t Ticks() {
    uint16_t high, low;
    do {
        high = ReadBiosDataWord(0x6E);
        low = ReadBiosDataWord(0x6C);
    } while (high != ReadBiosDataWord(0x6E));
    return (static_cast<uint32_t>(high) << 16) | low;
}

static void AppendRegister(char* line, uint16_t capacity, const char* name, uint16_t value) {
    AppendText(line, capacity, name);
    AppendNumber(line, capacity, value, 16, 4);
}

static void ShowAnswer(uint8_t vector, uint16_t ax, uint16_t answer) {
    char line[64] = "check INT ";
    AppendNumber(line, sizeof line, vector, 16, 2);
    AppendRegister(line, sizeof line, " AX=", ax);
    AppendRegister(line, sizeof line, " -> AX=", answer);
    AppendText(line, sizeof line, "\r\n");
    Print(line);
}

static void ShowTableCheck(uint8_t number, const MultitaskerCheck& check) {
    Registers regs;
    bool found = RunMultitaskerCheck(check, regs);
    ShowAnswer(check.vector, check.ax, regs.ax);
    char line[96] = "multitasker check ";
    AppendDecimal(line, sizeof line, number);
    AppendText(line, sizeof line, " INT ");
    AppendNumber(line, sizeof line, check.vector, 16, 2);
    AppendRegister(line, sizeof line, " AX=", check.ax);
    AppendRegister(line, sizeof line, " CX=", check.cx);
    AppendRegister(line, sizeof line, " DX=", check.dx);
    AppendRegister(line, sizeof line, " ES=", check.es);
    AppendText(line, sizeof line, " kind ");
    AppendDecimal(line, sizeof line, check.kind);
    AppendRegister(line, sizeof line, ": AX=", regs.ax);
    AppendText(line, sizeof line, found ? " present\r\n" : " absent\r\n");
    Print(line);
}

// Counts the DOS idle calls the pauses issue once the multiplex release
// has said it is not there, and the multiplex releases (idle_hook.S).
extern "C" volatile uint32_t IdleCalls;
extern "C" volatile uint32_t MultiplexReleases;
extern "C" ASMCALL void HookIdleInterrupt();
extern "C" ASMCALL void UnhookIdleInterrupt();

static void ShowHundredths() {
    char line[48] = "hundredths";
    for (int i = 0; i < 4; ++i) {
        uint32_t tick = Ticks();
        while (Ticks() == tick) {
        }
        AppendText(line, sizeof line, " ");
        AppendDecimal(line, sizeof line, DosGetTime().hundredths);
    }
    AppendText(line, sizeof line, "\r\n");
    Print(line);
}

static const int16_t MIDNIGHT_UNITS = 36;   // about 2 s

// The DOS time first: a DOS that advances the date there (DOSBox-X) would
// do it again if the pause left the BIOS midnight flag set.
static void PauseAcrossMidnight() {
    DetectMultitasker();
    DelayMethod = DelayBiosService;
    Pause(MIDNIGHT_UNITS);
    DosGetTime();
    Registers regs;
    ClearRegisters(regs);
    regs.ah = 0x2A;
    CallInterrupt(0x21, regs);
    char line[32] = "date ";
    AppendNumber(line, sizeof line, regs.cx, 10, 4);
    AppendText(line, sizeof line, "-");
    AppendNumber(line, sizeof line, regs.dh, 10, 2);
    AppendText(line, sizeof line, "-");
    AppendNumber(line, sizeof line, regs.dl, 10, 2);
    AppendText(line, sizeof line, "\r\n");
    Print(line);
    Halt(0);
}

void DoorMain() {
    char argument[16];
    GetFirstArgument(argument, sizeof argument);
    if (TextEquals(argument, "MIDNIGHT")) PauseAcrossMidnight();
    uint8_t number = 0;
    for (const MultitaskerCheck& check : kMultitaskerChecks) ShowTableCheck(++number, check);
    Registers release;
    ClearRegisters(release);
    release.ax = 0x1680;
    CallInterrupt(0x2F, release);
    ShowAnswer(0x2F, 0x1680, release.ax);

    DetectMultitasker();
    char line[80] = "kind ";
    AppendDecimal(line, sizeof line, MultitaskerKind);
    AppendText(line, sizeof line, "\r\ndos version ");
    AppendDecimal(line, sizeof line, DosVersion >> 8);
    AppendText(line, sizeof line, ".");
    AppendDecimal(line, sizeof line, DosVersion & 0xFF);
    AppendText(line, sizeof line, "\r\n");
    Print(line);
    ShowHundredths();

    HookIdleInterrupt();
    static const int16_t units[] = {9, 4, 1};
    for (uint8_t method = 0; method <= 3; ++method) {
        for (int16_t u : units) {
            DelayMethod = method;
            uint32_t before = Ticks();
            uint32_t idleBefore = IdleCalls;
            uint32_t multiplexBefore = MultiplexReleases;
            Pause(u);
            uint32_t after = Ticks();
            line[0] = 0;
            AppendText(line, sizeof line, "method ");
            AppendDecimal(line, sizeof line, method);
            AppendText(line, sizeof line, " units ");
            AppendDecimal(line, sizeof line, u);
            AppendText(line, sizeof line, ": ticks ");
            AppendDecimal(line, sizeof line, static_cast<int32_t>(after - before));
            AppendText(line, sizeof line, " releases ");
            AppendDecimal(line, sizeof line, static_cast<int32_t>(IdleCalls - idleBefore));
            AppendText(line, sizeof line, " multiplex ");
            AppendDecimal(line, sizeof line, static_cast<int32_t>(MultiplexReleases - multiplexBefore));
            AppendText(line, sizeof line, "\r\n");
            Print(line);
        }
    }
    UnhookIdleInterrupt();
    Halt(0);
}
