// The host backend of the platform layer, over the simulated PC.
#include "platform/host/simulated_pc.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/heap_stats.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace simpc {

// Carries out a program's DOS, BIOS and console calls on the host, against one Machine that holds
// a run's settings and results. Run enters DoorMain; a file call then goes through HostPath and
// Faulted to a host descriptor and is logged, while an interrupt is offered to the test's answer
// hook before DefaultAnswer. The log's length gives both the fault index and the call limit, so
// Faulted comes before logging. PassTime advances the simulated clock, and EndRun leaves a run
// from any depth. Handles, cursor and exit jump are statics outside the Machine.
static Machine* machine = new Machine;
Machine& Sim() { return *machine; }

const char* OpName(Op op) {
    static const char* const names[] = {"open", "create", "seek", "read", "write", "size",
                                        "close", "commit", "delete", "findfirst", "gettime", "int", "biosdata", "console"};
    // The value of op is the index, so the names must stand in the order of the Op values.
    return names[static_cast<int>(op)];
}

// Gives the row without its trailing spaces, so a blank row comes out as an empty string.
std::string Machine::ScreenLine(int row) const {
    std::string text;
    for (const Cell& cell : screen[row]) text += cell.ch;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The attribute of column 0 stands for the whole row.
uint8_t Machine::AttrOfLine(int row) const { return screen[row][0].attr; }

// Blank rows are left out, so an index into the result is not a screen row.
std::vector<std::string> Machine::ScreenText() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r)
        if (!ScreenLine(r).empty()) rows.push_back(ScreenLine(r));
    return rows;
}

int Machine::Count(Op op) const {
    int n = 0;
    for (const Call& call : log) n += call.op == op;
    return n;
}

// A negative ah or ax matches whatever the call had. Both are compared with the registers as they
// went in, so CountInterrupt(0x21, 0x2C, -1) counts the time reads even though the answer
// overwrites registers.
int Machine::CountInterrupt(uint8_t vector, int ah, int ax) const {
    int n = 0;
    for (const Call& call : log)
        n += call.op == Op::Interrupt && call.vector == vector && (ah < 0 || call.in.ah == ah) &&
             (ax < 0 || call.in.ax == ax);
    return n;
}

// --- Handles ----------------------------------------------------------------

struct OpenFile {
    int fd = -1;
    std::string dosPath;
    std::string hostPath;
    bool writable = false;
    int64_t knownSize = 0;  // the size this handle believes in
};

// Keyed by the DOS handle number. A map keeps its entries in place, so a pointer from Find stays
// good until that very handle is erased.
static std::map<int, OpenFile> handles;
static uint64_t runMicros;  // simulated time this run has taken, for the hang bound
// Where EndRun jumps to; null while neither Run nor RunPart is active.
static jmp_buf* runExit;

static void CloseAllHandles() {
    for (auto& [number, file] : handles) {
        // The path goes into the current machine's list, so a test can see which files the program
        // forgot to close.
        Sim().handlesLeftOpen.push_back(file.dosPath);
        close(file.fd);
    }
    handles.clear();
}

void Reset() {
    // Comes before the delete because it still writes to the old machine. References taken from
    // Sim() earlier are dead after this function.
    CloseAllHandles();
    delete machine;
    machine = new Machine;
    runMicros = 0;
    ExitHandler = nullptr;
    HeapReset();
}

// --- The clock --------------------------------------------------------------

static constexpr uint64_t kMicrosPerDay = 86400ull * 1000000;

uint32_t Machine::Ticks() const {
    // 1193180 / 65536 ticks a second.
    return static_cast<uint32_t>(micros * 1193180ull / 65536ull / 1000000ull);
}

void Machine::SetTime(int hour, int minute, int second, int hundredths) {
    // The start of the tick in which the DOS time reads as given.
    uint64_t target = ((hour * 60ull + minute) * 60ull + second) * 1000000ull + hundredths * 10000ull;
    // Both divisions round up. For 00:00:01.00 the target is 1000000 and t is 19, since tick 18
    // still reads as 0.98 seconds; micros becomes 1043585, and DOS reads 1.04. Rounding micros
    // down would land just before the tick, and Ticks would give 18.
    uint64_t t = (target * 1193180ull + 65536ull * 1000000ull - 1) / (65536ull * 1000000ull);
    micros = (t * 65536ull * 1000000ull + 1193180ull - 1) / 1193180ull;
}

static void RealNow(struct tm* local, long* nanos) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    localtime_r(&now.tv_sec, local);
    *nanos = now.tv_nsec;
}

[[noreturn]] static void EndRun(int code);

// In real mode the host's clock rules, so nothing is advanced and the time limit does not apply.
// Otherwise this may not return: past the limit it leaves through EndRun.
static void PassTime(uint64_t delta) {
    Machine& m = Sim();
    if (m.realMode) return;
    uint64_t before = m.micros;
    m.micros += delta;
    // Crossing midnight wraps the clock and raises the flag that a later clock read picks up. With
    // dosboxClock the count runs on past 24 hours and no flag is raised.
    if (!m.dosboxClock && m.micros >= kMicrosPerDay && before < kMicrosPerDay) {
        m.micros -= kMicrosPerDay;
        m.midnightFlag = true;
    }
    // Kept apart from micros, which drops back at midnight and can be set by SetTime.
    runMicros += delta;
    if (runMicros > m.hangLimitMicros) {
        m.hung = true;
        EndRun(-1);
    }
}

// A loop that lets no simulated time pass is bounded by its calls.
static void CountCall() {
    Machine& m = Sim();
    // A callLimit of 0 means no limit. With a limit of 100, a hundred logged calls are allowed and
    // the next one ends the run.
    if (m.callLimit && m.log.size() > m.callLimit) {
        m.hung = true;
        EndRun(-1);
    }
}

static uint32_t TickCount() {
    Machine& m = Sim();
    if (!m.realMode) return m.Ticks();
    tm local;
    long nanos;
    RealNow(&local, &nanos);
    // Microseconds since local midnight, turned into ticks by the same formula as Machine::Ticks.
    uint64_t micros = ((local.tm_hour * 60ull + local.tm_min) * 60ull + local.tm_sec) * 1000000ull + nanos / 1000;
    return static_cast<uint32_t>(micros * 1193180ull / 65536ull / 1000000ull);
}

static DosTime TimeOfDay() {
    Machine& m = Sim();
    if (m.realMode) {
        tm local;
        long nanos;
        RealNow(&local, &nanos);
        return DosTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                       static_cast<uint8_t>(local.tm_sec), static_cast<uint8_t>(nanos / 10000000)};
    }
    // DOS derives its time from the tick count, so the hundredths move in
    // steps of about 5.5.
    uint64_t centis = static_cast<uint64_t>(m.Ticks()) * 65536ull * 100ull / 1193180ull;
    DosTime t;
    t.hundredths = static_cast<uint8_t>(centis % 100);
    uint64_t seconds = centis / 100;
    t.second = static_cast<uint8_t>(seconds % 60);
    t.minute = static_cast<uint8_t>(seconds / 60 % 60);
    // Not reduced to 24, so a clock that ran past midnight without a wrap gives 24 or more here;
    // DosGetTime takes care of it.
    t.hour = static_cast<uint8_t>(seconds / 3600);
    return t;
}

static void ConsumeMidnightForDos() {
    Machine& m = Sim();
    if (!m.midnightFlag) return;
    // The flag is a single bit: however many midnights have passed since it was last cleared, the
    // date moves on by one day.
    m.midnightFlag = false;
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = days[m.month - 1] + ((m.month == 2 && m.year % 4 == 0) ? 1 : 0);
    if (++m.day > last) {
        m.day = 1;
        if (++m.month > 12) {
            m.month = 1;
            ++m.year;
        }
    }
}

static bool ValidDate(int year, int month, int day) {
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
    // Every fourth year is a leap year within the accepted range: 2000 was one, and 2100, which is
    // not, lies outside it.
    return day <= days[month - 1] + ((month == 2 && year % 4 == 0) ? 1 : 0);
}

// --- Interrupts -------------------------------------------------------------

static void DefaultAnswer(uint8_t vector, Registers& r) {
    Machine& m = Sim();
    switch (vector) {
    case 0x21:
        switch (r.ah) {
        case 0x2A:
            // The date is brought up to date before it is read, so the first read after midnight
            // already gives the new day.
            ConsumeMidnightForDos();
            r.cx = m.year;
            r.dh = m.month;
            r.dl = m.day;
            r.al = 2;
            break;
        case 0x2B:
            // An invalid date is refused with 0xFF in AL and the machine's date stays as it was.
            if (ValidDate(r.cx, r.dh, r.dl)) {
                m.year = r.cx;
                m.month = r.dh;
                m.day = r.dl;
                r.al = 0x00;
            } else {
                r.al = 0xFF;
            }
            break;
        case 0x2C: {
            ConsumeMidnightForDos();
            DosTime t = TimeOfDay();
            r.ch = t.hour;
            r.cl = t.minute;
            r.dh = t.second;
            r.dl = t.hundredths;
            // Time passes after the answer is filled in, so the caller gets the time before the
            // step and a loop that waits on the clock still gets forward.
            PassTime(m.microsPerClockRead);
            break;
        }
        case 0x30:
            r.al = 5;
            r.ah = 0;
            break;
        default:
            break;  // DoubleDOS calls and the like: plain DOS leaves them alone
        }
        break;
    case 0x1A:
        if (r.ah == 0x00) {
            uint32_t ticks = TickCount();
            r.cx = static_cast<uint16_t>(ticks >> 16);
            r.dx = static_cast<uint16_t>(ticks);
            // Reading the ticks reports the midnight flag in AL and clears it, as the BIOS does. A
            // DOS clock read after that finds no flag and leaves the date on the old day.
            r.al = m.midnightFlag ? 1 : 0;
            m.midnightFlag = false;
            PassTime(m.microsPerClockRead);
        }
        break;
    case 0x2F:
        // AL at 0 tells the program that Windows is not running in enhanced mode.
        if (r.ax == 0x1600) r.al = 0x00;
        if (r.ax == 0x1680) {
            if (m.realMode) {
                // The native binary gives the processor away for real.
                timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
                r.al = 0x00;
            } else {
                // The simulated branch moves the clock but leaves AL at 0x80, which by convention
                // means that the time slice call is not supported; the real branch answers 0.
                PassTime(m.microsPerRelease);
            }
        }
        break;
    case 0x28:
    case 0x15:
        // Every function of these two vectors counts as idling. In real mode PassTime returns at
        // once, so they do nothing there.
        PassTime(m.microsPerRelease);
        break;
    default:
        break;
    }
}

}  // namespace simpc

using namespace simpc;

void CallInterrupt(uint8_t vector, Registers& regs) {
    Call call;
    call.op = Op::Interrupt;
    call.vector = vector;
    call.in = regs;
    // The hook may change the registers and return true to settle the call; if it is absent or
    // returns false, the default answer applies. A run that ends while the answer is made never
    // logs this call.
    if (!(Sim().answer && Sim().answer(vector, regs))) DefaultAnswer(vector, regs);
    call.out = regs;
    Sim().log.push_back(call);
    CountCall();
}

void EnableInterrupts() {}

uint16_t ReadBiosDataWord(uint16_t offset) {
    Machine& m = Sim();
    uint16_t value = 0;
    // Without an answer from the hook, 0x6C and 0x6E are the low and high words of the tick count
    // and 0x84 is the number of the last screen row. Other offsets stay 0 unless the hook wrote to
    // value.
    if (!(m.biosData && m.biosData(offset, value))) {
        uint32_t ticks = TickCount();
        if (offset == 0x6C) value = static_cast<uint16_t>(ticks);
        if (offset == 0x6E) value = static_cast<uint16_t>(ticks >> 16);
        if (offset == 0x84) value = 24;
    }
    Call call;
    call.op = Op::BiosData;
    call.position = offset;
    call.done = value;
    m.log.push_back(call);
    // Only the low word costs time. It is charged after the read, so a loop that polls it sees the
    // ticks move, and the tick count may have changed before the high word is read.
    if (offset == 0x6C) PassTime(m.microsPerClockRead);
    return value;
}

// --- Files ------------------------------------------------------------------

namespace simpc {

// The drive letter is dropped, so all drives share one root: C:\DOOR\A.TXT and D:\DOOR\A.TXT both
// become root/DOOR/A.TXT, and C:A.TXT becomes root/A.TXT. A relative path without a drive goes
// under cwd. Upper and lower case are kept as given.
std::string HostPath(const std::string& dosPath) {
    Machine& m = Sim();
    std::string p = dosPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    bool drive = p.size() >= 2 && p[1] == ':';
    if (drive) p = p.substr(2);
    if (!p.empty() && p[0] == '/') return m.root + p;
    if (drive) return m.root + "/" + p;
    return m.cwd + "/" + p;
}

static IoResult FromErrno(int error, const std::string& hostPath) {
    switch (error) {
    case ENOENT: {
        // The host has one error for a missing file and a missing directory, while DOS tells them
        // apart. For /r/a/b.txt the directory /r/a/ is looked up: if it exists only the file is
        // missing, otherwise the path is.
        std::string dir = hostPath.substr(0, hostPath.find_last_of('/') + 1);
        struct stat st;
        if (dir.empty() || (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return kDosFileNotFound;
        return kDosPathNotFound;
    }
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case ENOSPC: return kIoDiskFull;
    default: return kDosAccessDenied;
    }
}

// The first skip matching calls go through and the next times calls fail; a negative times fails
// them without end.
Fault FailOn(Op op, const std::string& pathContains, IoResult code, int times, int skip) {
    Fault f;
    f.op = op;
    f.pathContains = pathContains;
    f.code = code;
    f.times = times;
    f.skip = skip;
    return f;
}

Fault ShortOn(Op op, const std::string& pathContains, int shortBy, int times, int skip) {
    // The code is 0, so Faulted still returns true but the callers do not take it as a failure.
    // They test the code as well as the result for that reason.
    Fault f = FailOn(op, pathContains, 0, times, skip);
    f.shortBy = shortBy;
    return f;
}

// Applies a matching fault, if any: returns true when the call must fail
// with *code, or come up short by *shortBy.
static bool Faulted(Op op, const std::string& dosPath, IoResult* code, int* shortBy) {
    Machine& m = Sim();
    // The call is not logged yet, so the present length of the log is the index it will get there.
    int index = static_cast<int>(m.log.size());
    for (Fault& f : m.faults) {
        if (f.op != op) continue;
        if (f.atCall >= 0 && f.atCall != index) continue;
        if (f.fromCall >= 0 && index < f.fromCall) continue;
        if (!f.pathContains.empty() && dosPath.find(f.pathContains) == std::string::npos) continue;
        // Skips are used up only by calls that passed the filters above. The loop then goes on, so
        // a later fault in the list can still hit this same call.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.times == 0) continue;
        if (f.times > 0) --f.times;
        ++f.fired;
        // Runs before the caller touches the file, so a test can change the files on the host at
        // just this point.
        if (f.before) f.before();
        *code = f.code;
        *shortBy = f.shortBy;
        return true;
    }
    return false;
}

static bool LockedByAnotherProcess(int fd, int64_t position, uint32_t count) {
    // A length of 0 would ask about everything up to the end of the file, so it is ruled out here.
    if (!Sim().lockConflicts || count == 0) return false;
    struct flock query {};
    query.l_type = F_WRLCK;
    // Asking for a write lock finds shared locks as well as exclusive ones. The host reports only
    // locks of other processes, and a query that fails counts as no conflict.
    query.l_whence = SEEK_SET;
    query.l_start = position;
    query.l_len = count;
    if (fcntl(fd, F_GETLK, &query) != 0) return false;
    return query.l_type != F_UNLCK;
}

static void Log(Call call) {
    Sim().log.push_back(std::move(call));
    CountCall();
}

}  // namespace simpc

static IoResult OpenHandle(Op op, const char* path, uint8_t mode, DosHandle* handle) {
    Machine& m = Sim();
    Call call;
    call.op = op;
    call.path = path;
    call.mode = mode;
    IoResult code = 0;
    int shortBy = -1;
    std::string host = HostPath(path);
    // The low two bits of the mode are the access: 0 only reads, anything else may write.
    bool write = op == Op::Create || (mode & 3) != 0;
    // The injected fault comes first, ahead of the handle limit and the read-only set. A fault
    // with code 0 falls through to an ordinary open.
    if (Faulted(op, path, &code, &shortBy) && code != 0) {
        call.result = code;
    } else if (static_cast<int>(handles.size()) >= m.maxHandles) {
        call.result = kDosTooManyOpenFiles;
    } else if (write && m.readOnly.count(host)) {
        call.result = kDosAccessDenied;
    } else {
        struct stat st;
        // The host would open a directory for reading without complaint, where DOS denies access.
        if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            call.result = kDosAccessDenied;
        } else {
            int flags = op == Op::Create ? (O_RDWR | O_CREAT | O_TRUNC) : (write ? O_RDWR : O_RDONLY);
            int fd = open(host.c_str(), flags | O_CLOEXEC, 0644);
            if (fd < 0) {
                call.result = FromErrno(errno, host);
            } else {
                // DOS gives out the lowest free number, and 0 to 4 are its standard handles. With
                // 5 and 7 open the next file gets 6.
                int number = 5;
                while (handles.count(number)) ++number;
                OpenFile file;
                file.fd = fd;
                file.dosPath = path;
                file.hostPath = host;
                file.writable = write;
                // Going to the end gives the size; the next line must bring the position back to
                // 0, where DOS starts a newly opened file.
                file.knownSize = lseek(fd, 0, SEEK_END);
                lseek(fd, 0, SEEK_SET);
                handles[number] = file;
                *handle = static_cast<DosHandle>(number);
                call.handle = number;
            }
        }
    }
    IoResult result = call.result;
    // The file is in the table by now, so if the call limit ends the run here it is still closed
    // and listed as left open.
    Log(call);
    return result;
}

IoResult DosOpen(const char* path, uint8_t mode, DosHandle* handle) { return OpenHandle(Op::Open, path, mode, handle); }

IoResult DosCreate(const char* path, DosHandle* handle) { return OpenHandle(Op::Create, path, 2, handle); }

static OpenFile* Find(DosHandle handle) {
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
}

// Common bookkeeping of the calls on an open handle.
struct HandleCall {
    Call call;
    OpenFile* file;
    IoResult fault = 0;
    int shortBy = -1;
    bool faulted = false;

    // Notes the position before the operation moves it and asks for a fault at the same time. An
    // unknown handle has no path, so a fault that names one cannot match it. Each operation then
    // returns through Finish, which logs it once.
    HandleCall(Op op, DosHandle handle) : file(Find(handle)) {
        call.op = op;
        call.handle = handle;
        if (file) {
            call.path = file->dosPath;
            call.position = lseek(file->fd, 0, SEEK_CUR);
        }
        faulted = Faulted(op, call.path, &fault, &shortBy);
    }
    IoResult Finish(IoResult result) {
        call.result = result;
        Log(call);
        return result;
    }
};

IoResult DosSeek(DosHandle handle, int32_t position) {
    HandleCall c(Op::Seek, handle);
    // The log shows where the program wanted to go, not where it was.
    c.call.position = position;
    if (!c.file) return c.Finish(6);  // invalid handle
    if (c.faulted && c.fault) return c.Finish(c.fault);
    if (position < 0) return c.Finish(kDosSeekError);
    lseek(c.file->fd, position, SEEK_SET);
    return c.Finish(kIoOk);
}

IoResult DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;  // as the DOS backend: no call at all
    HandleCall c(Op::Read, handle);
    c.call.count = count;
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    if (LockedByAnotherProcess(c.file->fd, c.call.position, count)) return c.Finish(kDosLockViolation);
    int64_t want = count;
    // With staleSizes a handle sees no growth by others: with a known size of 100 and a position
    // of 90, a read of 20 gets 10.
    if (Sim().staleSizes) want = std::max<int64_t>(0, std::min<int64_t>(want, c.file->knownSize - c.call.position));
    // A short fault takes its bytes off what is left after that: 10 less a shortBy of 4 reads 6.
    // It never goes below 0, and then the host is not asked at all.
    if (c.faulted && c.shortBy >= 0) want = std::max<int64_t>(0, want - c.shortBy);
    ssize_t got = want ? read(c.file->fd, buffer, static_cast<size_t>(want)) : 0;
    if (got < 0) return c.Finish(kDosAccessDenied);
    *done = static_cast<uint16_t>(got);
    c.call.done = *done;
    return c.Finish(kIoOk);
}

IoResult DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (count == 0) return kIoOk;  // as the DOS backend: no call at all
    HandleCall c(Op::Write, handle);
    c.call.count = count;
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    if (!c.file->writable) return c.Finish(kDosAccessDenied);
    if (LockedByAnotherProcess(c.file->fd, c.call.position, count)) return c.Finish(kDosLockViolation);
    int64_t want = count;
    // A short write still returns success, with *done below count; that is how DOS reports a full
    // disk.
    if (c.faulted && c.shortBy >= 0) want = std::max<int64_t>(0, want - c.shortBy);
    ssize_t put = want ? write(c.file->fd, buffer, static_cast<size_t>(want)) : 0;
    // A full host disk is reported the same way: no error, and *done stays 0 as set at the top.
    if (put < 0) return c.Finish(errno == ENOSPC ? kIoOk : kDosAccessDenied);
    *done = static_cast<uint16_t>(put);
    c.call.done = *done;
    // The handle knows of growth through its own writes only. Writing 20 bytes at 90 raises a
    // known size of 100 to 110; a write inside the file leaves it.
    c.file->knownSize = std::max<int64_t>(c.file->knownSize, c.call.position + put);
    return c.Finish(kIoOk);
}

IoResult DosFileSize(DosHandle handle, uint32_t* size) {
    HandleCall c(Op::Size, handle);
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    int64_t real = lseek(c.file->fd, 0, SEEK_END);
    // Measuring moved the file position, so it is put back to where the program had it.
    lseek(c.file->fd, c.call.position, SEEK_SET);
    *size = static_cast<uint32_t>(Sim().staleSizes ? c.file->knownSize : real);
    c.call.done = *size;
    return c.Finish(kIoOk);
}

IoResult DosClose(DosHandle handle) {
    HandleCall c(Op::Close, handle);
    if (!c.file) return c.Finish(6);
    close(c.file->fd);
    // The handle is gone even when a fault is then reported, so it does not turn up among those
    // left open. c.file is dead from here on; Finish uses only the copied call.
    handles.erase(handle);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    return c.Finish(kIoOk);
}

// Forces nothing to the host's disk; it checks the handle, applies a fault and leaves a record of
// the order of calls.
IoResult DosCommit(DosHandle handle) {
    HandleCall c(Op::Commit, handle);
    if (!c.file) return c.Finish(6);
    if (c.faulted && c.fault) return c.Finish(c.fault);
    return c.Finish(kIoOk);
}

IoResult DosDelete(const char* path) {
    Call call;
    call.op = Op::Delete;
    call.path = path;
    IoResult code = 0;
    int shortBy = -1;
    std::string host = HostPath(path);
    struct stat st;
    if (Faulted(Op::Delete, path, &code, &shortBy) && code) {
        call.result = code;
    } else if (stat(host.c_str(), &st) != 0) {
        call.result = FromErrno(errno, host);
    } else if (S_ISDIR(st.st_mode) || Sim().readOnly.count(host)) {
        call.result = kDosAccessDenied;
    } else if (unlink(host.c_str()) != 0) {
        call.result = FromErrno(errno, host);
    }
    IoResult result = call.result;
    Log(call);
    return result;
}

IoResult DosFindFirst(const char* path, uint8_t attributes, uint32_t* size) {
    Machine& m = Sim();
    Call call;
    call.op = Op::FindFirst;
    call.path = path;
    call.mode = attributes;
    IoResult code = 0;
    int shortBy = -1;
    std::string host = HostPath(path);
    struct stat st;
    if (Faulted(Op::FindFirst, path, &code, &shortBy) && code) {
        call.result = code;
    } else if (stat(host.c_str(), &st) != 0) {
        call.result = FromErrno(errno, host);
    } else if (S_ISDIR(st.st_mode) && !(attributes & 0x10)) {
        call.result = kDosFileNotFound;
    } else if (m.hidden.count(host) && !(attributes & 0x02)) {
        call.result = kDosFileNotFound;
    } else {
        *size = static_cast<uint32_t>(st.st_size);
        call.done = *size;
    }
    IoResult result = call.result;
    Log(call);
    return result;
}

DosTime DosGetTime() {
    Registers regs;
    ClearRegisters(regs);
    regs.ah = 0x2C;
    // Goes through the interrupt, so the read is logged, a test's hook can answer it, and
    // simulated time passes.
    CallInterrupt(0x21, regs);
    // As on DOS: a clock that ran past midnight without a reset (DOSBox)
    // still gives the hour of the day.
    return DosTime{static_cast<uint8_t>(regs.ch % 24), regs.cl, regs.dh, regs.dl};
}

// --- Console ----------------------------------------------------------------

static uint8_t normalAttr, textAttr;
// Reset does not touch these; ConsoleStart sets them for each program.
static int cursorRow, cursorColumn;

static void LogConsole(const std::string& what) {
    Call call;
    call.op = Op::Console;
    call.text = what;
    Sim().log.push_back(call);
}

static const char* AnsiColour(uint8_t attr) {
    // PC colours have blue in the lowest bit and ANSI has red there, so the codes are not in
    // order: attribute 1 is blue, 34, and 4 is red, 31. The background is not translated.
    static const char* const codes[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                          "90", "94", "92", "96", "91", "95", "93", "97"};
    return codes[attr & 0x0F];
}

void ConsoleStart() {
    Machine& m = Sim();
    // Modes 0 to 3 and 7 are text modes and are kept; any other is switched to 3.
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
    // Keeps the background and replaces the rest: 0x17 with colour 0x0E and blink gives 0x9E.
    // Blink does not carry over from an earlier call.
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
    // On the last row the screen moves up by one and the cursor stays. The new bottom row is
    // filled with the current colour.
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) m.screen[r][c] = m.screen[r + 1][c];
    for (Cell& cell : m.screen[24]) cell = Cell{' ', textAttr};
}

void ConsoleWriteLine(const char* text) {
    Machine& m = Sim();
    m.lines.push_back(ConsoleLine{text, textAttr});
    LogConsole(text);
    // In real mode the text goes to the terminal and the simulated screen is not changed, though
    // lines and log are still filled. Colour codes are sent only to a terminal, so redirected
    // output stays plain.
    if (m.realMode) {
        bool colour = isatty(1);
        if (colour) printf("\033[%s%sm", (textAttr & 0x80) ? "5;" : "", AnsiColour(textAttr));
        fputs(text, stdout);
        if (colour) fputs("\033[0m", stdout);
        fputs("\n", stdout);
        fflush(stdout);
        return;
    }
    for (const char* p = text; *p; ++p) {
        m.screen[cursorRow][cursorColumn] = Cell{*p, textAttr};
        // The 80th character already moves to the next row, so a text of exactly 80 characters is
        // followed by an empty row from the last NewLine.
        if (++cursorColumn == 80) NewLine();
    }
    NewLine();
}

// --- Process ----------------------------------------------------------------

void GetFirstArgument(char* text, uint16_t capacity) {
    text[0] = 0;
    const auto& args = Sim().args;
    if (args.empty()) return;
    // DOS hands the program a command tail of at most 126 characters.
    std::string first = args[0].substr(0, 126);
    // Cuts the text to fit the buffer, closing zero included.
    snprintf(text, capacity, "%s", first.c_str());
}

bool GetEnvironmentVariable(const char* name, char* value, uint16_t capacity) {
    value[0] = 0;
    auto it = Sim().env.find(name);
    if (it == Sim().env.end()) return false;
    snprintf(value, capacity, "%s", it->second.c_str());
    return true;
}

namespace simpc {
[[noreturn]] static void EndRun(int code) {
    Sim().exitCode = code;
    if (Sim().realMode) {
        // _exit does not flush the C streams, so pending output must be written first.
        fflush(stdout);
        _exit(code);
    }
    // The exit code is stored before the jump, because Run and RunPart return it from the machine.
    // Outside both there is nowhere to go back to.
    if (runExit) longjmp(*runExit, 1);
    abort();
}

// Clears only the results of the previous run. Settings, faults, clock and screen stay, so a test
// can run the program again on the same machine; Reset gives a new one.
int Run() {
    Machine& m = Sim();
    m.log.clear();
    m.lines.clear();
    m.stdoutText.clear();
    m.handlesLeftOpen.clear();
    m.hung = false;
    // Stays -1 if DoorMain returns without going through EndRun.
    m.exitCode = -1;
    runMicros = 0;
    ExitHandler = nullptr;
    HeapReset();
    jmp_buf here;
    runExit = &here;
    if (setjmp(here) == 0) DoorMain();
    runExit = nullptr;
    CloseAllHandles();  // DOS closes what the program left open
    return m.exitCode;
}

int RunPart(const std::function<void()>& part) {
    jmp_buf here;
    // Saved and put back, so a part may run inside another or inside Run, and an exit ends only
    // the innermost one.
    jmp_buf* outer = runExit;
    runExit = &here;
    // Set beforehand, so the caller can tell a part that simply returned from one that ended with
    // an exit code.
    Sim().exitCode = kPartReturned;
    if (setjmp(here) == 0) part();
    runExit = outer;
    return Sim().exitCode;
}
}  // namespace simpc

void BackendExit(uint8_t exitCode) { EndRun(exitCode); }

void BackendWriteStandardOutput(const char* text, uint16_t length) {
    // The length decides, not a closing zero, so zero bytes are kept too.
    Sim().stdoutText.append(text, length);
    if (Sim().realMode) {
        fwrite(text, 1, length, stdout);
        fflush(stdout);
    }
}

// Host addresses do not fit segment and offset: the segment is 0 and the offset is the low 16
// bits, so 0x12345678 gives 0x5678.
void BackendCodeLocation(const void* address, uint16_t* segment, uint16_t* offset) {
    *segment = 0;
    *offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}
