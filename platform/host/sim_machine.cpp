// The simulated PC's machine: the one instance, its reset, the call log
// and the injected faults, and the helpers the tests read a run with.
#include "platform/backend.h"
#include "platform/host/sim_internal.h"
#include "platform/process.h"

namespace simpc {

// Keeps the one machine that Sim() hands out and ties the injected faults to the call log. Faulted
// judges a call before it is made, taking the number of calls already logged as its index; Log
// records the call and then checks the call limit. A call must therefore ask Faulted before it
// logs itself, or faults set by index would miss it. Reset replaces the machine, so a reference
// taken from Sim() before it is dead afterwards.
static Machine* machine = new Machine;
Machine& Sim() { return *machine; }

const char* OpName(Op op) {
    static const char* const names[] = {"open", "create", "seek", "read", "write", "size",
                                        "close", "commit", "delete", "findfirst", "gettime", "int", "biosdata", "console",
                                        "createnew", "deviceinfo", "duplicate"};
    // The value of op is the index, so the names must stand in the order of the Op values.
    return names[static_cast<int>(op)];
}

std::string Machine::ScreenLine(int row) const {
    std::string text;
    for (const Cell& cell : screen[row]) text += cell.ch;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

uint8_t Machine::AttrOfLine(int row) const { return screen[row][0].attr; }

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

int Machine::CountInterrupt(uint8_t vector, int ah, int ax) const {
    int n = 0;
    // A negative ah or ax matches whatever the call had; both are compared with the registers as
    // they went in, not with the answer.
    for (const Call& call : log)
        n += call.op == Op::Interrupt && call.vector == vector && (ah < 0 || call.in.ah == ah) &&
             (ax < 0 || call.in.ax == ax);
    return n;
}

void Reset() {
    CloseAllHandles();
    // The log keeps its room from run to run: growing it anew for every
    // run was a fifth of the fuzzer's time.
    std::vector<Call> log = std::move(machine->log);
    log.clear();
    delete machine;
    machine = new Machine;
    machine->log = std::move(log);
    ResetRunTime();
    HaltReset();
}

// A loop that lets no simulated time pass is bounded by its calls.
void CountCall() {
    Machine& m = Sim();
    if (m.callLimit && m.log.size() > m.callLimit) {
        m.hung = true;
        EndRun(-1);
    }
}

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
    Fault f = FailOn(op, pathContains, 0, times, skip);
    f.shortBy = shortBy;
    return f;
}

bool Faulted(Op op, const std::string& dosPath, IoResult* code, int* shortBy, IoResult* extended) {
    Machine& m = Sim();
    int index = static_cast<int>(m.log.size());
    // The power goes before the call does anything: it is neither carried out nor logged, and the
    // faults are not consulted.
    if (index == m.powerCutAt) EndRun(kPowerCut);
    for (Fault& f : m.faults) {
        if (f.op != op) continue;
        if (f.atCall >= 0 && f.atCall != index) continue;
        if (f.fromCall >= 0 && index < f.fromCall) continue;
        if (!f.pathContains.empty() && dosPath.find(f.pathContains) == std::string::npos) continue;
        // Only calls that passed the filters above use up the skip: with skip 2 and times 1 the
        // third matching call fails and the fourth goes through. A negative times never runs out.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.times == 0) continue;
        if (f.times > 0) --f.times;
        ++f.fired;
        if (f.before) f.before();
        *code = f.code;
        *shortBy = f.shortBy;
        // A fault without an extended code of its own reports its plain code there too.
        if (extended) *extended = f.extended ? f.extended : f.code;
        return true;
    }
    return false;
}

void Log(Call call) {
    Sim().log.push_back(std::move(call));
    CountCall();
}

}  // namespace simpc
