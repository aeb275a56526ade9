// The simulated PC, the host backend of the tests, the fuzzer and the
// bench: a scripted machine (clock, date, interrupt answers, a text screen
// with attributes, DOS files and devices by DOS's names over real or
// in-memory host files with injected faults, a log of every call). The native binary has its own
// backend (native_*.cpp); the two share only the DOS handles over host
// files (host_handles.h, host_files.h).
//
// Its parts: sim_machine.cpp (the machine, the log, the faults),
// sim_clock.cpp, sim_interrupts.cpp, sim_files.cpp over host_handles.h,
// sim_console.cpp and sim_run.cpp (the command line, the run, its end).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/host_dos_names.h"
#include "platform/host/host_files.h"
#include "platform/interrupt.h"
#include "platform/types.h"

namespace simpc {

enum class Op { Open, Create, Seek, Read, Write, Size, Close, Commit, Delete, FindFirst, GetTime, Interrupt, BiosData, Console,
              CreateNew, DeviceInfo, Duplicate };
const char* OpName(Op op);

// One platform call as the core made it.
struct Call {
    Op op;
    std::string path;          // file calls: the DOS path (of the handle's file)
    int handle = -1;
    int64_t position = 0;      // seek target, or the position of a transfer
    uint32_t count = 0;        // transfer count asked
    uint32_t done = 0;         // transfer count delivered
    uint8_t mode = 0;          // open mode, find-first mask
    IoResult result = 0;
    uint8_t vector = 0;        // interrupts
    Registers in{}, out{};
    std::string text;          // console writes
};

// Makes matching file calls fail (or come up short) the way another node,
// a full disk or a missing file would.
struct Fault {
    Op op = Op::Read;
    std::string pathContains;  // empty: any file
    int atCall = -1;           // only the call with this log index, if >= 0
    int fromCall = -1;         // only calls from this log index on, if >= 0
    int skip = 0;              // let this many matching calls through first
    int times = 1;             // how many matching calls fail; -1 for good
    IoResult code = 0;         // DOS result to answer with
    IoResult extended = 0;     // the extended error DOS then gives (0: the code itself)
    int shortBy = -1;          // >= 0: succeed but move this many bytes fewer
    std::function<void()> before;  // run when the fault fires, before answering
    int fired = 0;
};

// The common faults: the matching calls fail with code (times: -1 for
// good), or succeed moving shortBy bytes fewer than asked.
Fault FailOn(Op op, const std::string& pathContains, IoResult code, int times = 1, int skip = 0);
Fault ShortOn(Op op, const std::string& pathContains, int shortBy, int times = 1, int skip = 0);

struct Cell {
    char ch = ' ';
    uint8_t attr = 0x07;
};

struct ConsoleLine {
    std::string text;
    uint8_t attr;
};

struct Machine {
    // --- set before a run
    std::string cwd = ".";          // host directory that is drive C:'s current directory
    std::string root = "/";         // host directory that is drive C:, the machine's one drive
    std::vector<std::string> args;  // the command line after the program name
    std::map<std::string, std::string> env;

    // Clock: microseconds since midnight and the DOS date.
    uint64_t micros = 12ull * 3600 * 1000000;
    uint16_t year = 2026;
    uint8_t month = 12, day = 22;
    uint32_t microsPerClockRead = 500;   // the time a reading of a clock takes
    uint32_t microsPerRelease = 2000;    // the time a released slice lasts
    uint64_t hangLimitMicros = 3600ull * 1000000;  // a run longer than this is a hang
    size_t callLimit = 0;  // a run that makes more calls than this is a hang too (0: no bound)
    bool dosboxClock = false;  // the tick count runs past midnight, no midnight flag
    bool midnightFlag = false;  // pending until the BIOS service or DOS reads it
    int dosHundredths = -1;  // >= 0: DOS's get-time answers these hundredths for good, as some DOS versions do

    // Answers an interrupt before the default plain-DOS-5 answers; return
    // true when handled.
    std::function<bool(uint8_t vector, Registers& regs)> answer;
    // Overrides a read of the BIOS data area.
    std::function<bool(uint16_t offset, uint16_t& value)> biosData;

    // Files.
    HostFiles* files = &PosixFiles();  // where the host paths live
    std::vector<Fault> faults;
    // A power cut just before the file call with this log index: the run
    // ends there (exit code kPowerCut), no exit handler runs and the files
    // hold what the calls before it wrote. -1: none.
    int powerCutAt = -1;
    std::set<std::string> hidden;      // host paths find-first does not see
    std::set<std::string> readOnly;    // host paths that cannot be opened for writing
    // The names DOS opens as devices: every reserved one, unless a test
    // plays a DOS machine that has fewer.
    hostdos::DeviceNames devices = hostdos::DosDevices();
    int maxHandles = 15;               // handles free for the program
    bool lockConflicts = true;         // a region another process locked answers 33
    IoResult extendedError = 0;        // why the last failed file call failed (INT 21h AH=59h)

    // Console.
    std::function<void()> beforeStandardOutput;  // runs before each write to standard output
    uint8_t startAttr = 0x07;
    uint8_t startMode = 3;

    // --- results of a run
    std::vector<Call> log;
    Cell screen[25][80];
    std::vector<ConsoleLine> lines;    // every line written, with its attribute
    int clears = 0;
    std::string stdoutText;
    int exitCode = -1;
    bool hung = false;
    std::vector<std::string> handlesLeftOpen;
    uint16_t videoModeSet = 0xFFFF;

    // Helpers for tests.
    std::string ScreenLine(int row) const;
    uint8_t AttrOfLine(int row) const;  // attribute of the line's first character
    std::vector<std::string> ScreenText() const;  // non-empty rows
    int Count(Op op) const;
    int CountInterrupt(uint8_t vector, int ah = -1, int ax = -1) const;
    void SetTime(int hour, int minute, int second = 0, int hundredths = 0);
    uint32_t Ticks() const;
};

Machine& Sim();
// A fresh machine, and the core's module state put back as DOS would load it.
void Reset();
// Runs the door on the machine; returns the exit code (-1 for a hang).
int Run();
// Runs a part of the core on the machine as it stands (log, files, exit
// handlers), so that a halt inside it ends only that part. Returns the
// exit code, or kPartReturned when the part came back.
constexpr int kPartReturned = -2;
// The exit code of a run ended by a power cut (Machine::powerCutAt).
constexpr int kPowerCut = -3;
int RunPart(const std::function<void()>& part);

// The host path a DOS path names on the machine (host_dos_names.h);
// empty for a device and for a name on another drive.
std::string HostPath(const std::string& dosPath);

}  // namespace simpc
