// The door under libFuzzer: each input is a BBS (CONFIG.SL2, USER.SL2,
// ALIAS.SL2, the node's start-time file), a clock, a multitasker, one
// injected fault and bytes another node appends to USER.SL2 or ALIAS.SL2
// while the door has it open, unpacked as tests/fuzz/fuzz_input.h
// describes. The door runs three times on the simulated PC, END on the
// fuzzed start-time file, then BEGIN, then END some minutes later, and
// after each run the BBS files are compared with what they were before it
// (with the other node's bytes appended):
//
//  - BEGIN changes nothing but the node's start-time file in the current
//    directory, and when CONFIG.SL2 is usable and nothing was injected it
//    holds exactly the hour and minute of BEGIN's clock;
//  - END changes nothing but the time word of CONFIG.SL2 (offset 695),
//    the time word of the caller's USER.SL2 record (offset 218 of it) and
//    the start-time file: no other record, no header byte, no byte before
//    the data offset, no byte of ALIAS.SL2, no new file;
//  - nor does it write anywhere else, even the bytes that were there: END
//    writes the two time words and the start-time file whole in place,
//    nothing more (not the bytes another node appended);
//  - when the last END writes a time word, it grew by the minutes from
//    BEGIN to END;
//  - every run ends (a run still going after ten simulated minutes hangs:
//    END waits about a minute at most for each open and transfer, and a
//    held ALIAS.SL2 then a held refresh of USER.SL2 are two such waits),
//    and nothing trips AddressSanitizer or UBSan.
//
// A broken rule calls abort(), which libFuzzer reports with the input.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bbs_sample.h"
#include "door/start_file.h"
#include "fuzz_input.h"
#include "platform/host/simulated_pc.h"

using bbssample::Image;
using doorfuzz::Input;

namespace {

// --- The BBS directory -------------------------------------------------------

// The BBS lives in the simulated PC's memory: a run lays out and reads
// back every file, and real files would cost a system call each.
simpc::MemoryFiles& Disk() {
    static simpc::MemoryFiles* disk = new simpc::MemoryFiles;
    return *disk;
}

const std::string& Root() {
    static const std::string* root = new std::string("/bbs");
    return *root;
}

using Snapshot = std::map<std::string, Image>;  // path below the root -> bytes

Snapshot Take() { return Disk().FilesBelow(Root()); }

bool WriteBelowRoot(const std::string& hostPath, const Image& image) { return Disk().Put(hostPath, image); }

// The path below the root as a snapshot names it, "." and ".." taken as
// the simulated PC's files take them (a path that climbs out of the root
// keeps a "..", which names no file of a snapshot).
std::string Relative(const std::string& hostPath) {
    std::vector<std::string> names;
    for (size_t at = 0; at < hostPath.size();) {
        size_t end = std::min(hostPath.find('/', at), hostPath.size());
        std::string name = hostPath.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        if (name != "..") {
            names.push_back(name);
        } else if (!names.empty()) {
            names.pop_back();
        }
    }
    std::string rootName = Root().substr(1);
    if (names.empty() || names[0] != rootName) return "../" + hostPath;
    std::string relative;
    for (size_t i = 1; i < names.size(); ++i) relative += (i > 1 ? "/" : "") + names[i];
    return relative.empty() ? "." : relative;
}

// --- What the door reads from CONFIG.SL2 -------------------------------------

int16_t NodeOf(const Image& config) {
    return static_cast<int16_t>(bbssample::GetU16(config, kConfigNodeNumber).value_or(0));
}

int32_t CallerRecordOf(const Image& config) {
    return static_cast<int32_t>(bbssample::GetU32(config, kConfigUserRecord).value_or(0));
}

bool Usable(const Image& config) {
    return config.size() == kConfigRecordSize &&
           static_cast<int16_t>(*bbssample::GetU16(config, kConfigVersion)) >=
               kMinimumConfigVersion;
}

// DataPath as the door takes it: the length byte (at most 45), cut at a
// NUL character.
std::string DataPathOf(const Image& config) {
    size_t at = kConfigDataPath;
    if (config.size() <= at) return "";
    size_t length = std::min<size_t>(config[at], kDataPathCapacity);
    std::string path;
    for (size_t i = 0; i < length && at + 1 + i < config.size() && config[at + 1 + i] != 0; ++i)
        path += static_cast<char>(config[at + 1 + i]);
    return path;
}

std::string StartTimeName(int16_t node) { return "QUIL" + std::to_string(node) + ".DAT"; }

std::string StartTimeText(int minuteOfDay) {
    return std::to_string(minuteOfDay / 60) + "\r\n" + std::to_string(minuteOfDay % 60) + "\r\n";
}

// The file BEGIN writes, in place over a longer one: its fixed size, the
// hour and the minute first.
bool HoldsStartTime(const Image& file, int minuteOfDay) {
    std::string text(file.begin(), file.end());
    return text.size() >= kStartFileSize && text.rfind(StartTimeText(minuteOfDay), 0) == 0;
}

// --- One run of the door -------------------------------------------------------

// A broken rule: says which, and aborts for libFuzzer to keep the input.
[[noreturn]] void Broken(const char* run, const std::string& what) {
    std::fprintf(stderr, "door_fuzzer: %s: %s\n", run, what.c_str());
    std::abort();
}

struct Bbs {
    Input in;
    Image config;
    std::string configDos;   // how the door names CONFIG.SL2
    std::string configRel;   // below the root
    std::string userDos, userRel;
    std::string aliasDos, aliasRel;
    std::string startRel;
    bool home = false;
};

std::function<bool(uint8_t, Registers&)> Multitasker(uint8_t choice) {
    int kind = (choice & 7) % 6;
    bool multiplexRelease = choice & 8;
    return [kind, multiplexRelease](uint8_t vector, Registers& r) {
        bool present = true;
        if (vector == 0x21 && kind == 1 && r.ah == 0xE4) {
            r.al = 1;  // DoubleDOS
        } else if (vector == 0x21 && kind == 2 && r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351) {
            r.al = 0;  // DESQview
        } else if (vector == 0x2F && kind == 3 && r.ax == 0x4680) {
            r.ax = 0;  // Windows in real or standard mode
        } else if (vector == 0x2F && kind == 4 && r.ax == 0x1600) {
            r.al = 3;  // Windows in enhanced mode
        } else if (vector == 0x21 && kind == 5 && r.ah == 0x30) {
            r.ax = 20;  // OS/2
        } else {
            present = false;
        }
        // A supported release answers AL = 0, and the machine's own answer
        // still lets the slice's time pass.
        if (vector == 0x2F && multiplexRelease && r.ax == 0x1680) r.al = 0;
        return present;
    };
}

simpc::Fault InjectedFault(const Input& in) {
    static const simpc::Op ops[] = {simpc::Op::Open, simpc::Op::Create, simpc::Op::Seek,
                                    simpc::Op::Read, simpc::Op::Write,  simpc::Op::Size,
                                    simpc::Op::Close, simpc::Op::FindFirst};
    static const char* const files[] = {"", "USER.SL2", "ALIAS.SL2", "CONFIG.SL2", "QUIL"};
    static const IoResult codes[] = {5, 33, 5, 33, 2, 4, 6, 0};
    simpc::Op op = ops[in.faultOp % 9 - 1];
    const char* file = files[(in.faultTarget & 7) % 5];
    int times = (in.faultTimes & 15) == 15 ? -1 : in.faultTimes & 15;
    int skip = in.faultTimes >> 4;
    IoResult code = codes[(in.faultTarget >> 3) % 8];
    if (code == 0) return simpc::ShortOn(op, file, in.faultShortBy, times, skip);
    return simpc::FailOn(op, file, code, times, skip);
}

bool FaultIn(const Input& in, int run) { return in.faultOp % 9 != 0 && (in.faultRuns >> run & 1); }

bool GrowthIn(const Input& in, int run) { return !in.growth.empty() && (in.faultRuns >> (3 + run) & 1); }

struct Outcome {
    int exitCode;
    // `before` holds the files as the door would find them at the end if
    // it wrote nothing: with another node's growth already appended.
    Snapshot before, after;
};

// Runs the door once on the BBS at the given minute of the day; `disk` is
// the files as the run finds them (what the run before it left).
Outcome RunDoor(const Bbs& bbs, int run, const char* keyword, int minuteOfDay, Snapshot disk) {
    simpc::Reset();
    simpc::Machine& m = simpc::Sim();
    m.files = &Disk();
    m.root = Root();
    m.cwd = Root() + "/NODE";
    m.args = {keyword};
    if (bbs.home) m.env["SLBBS"] = "C:\\HOME";
    m.SetTime(minuteOfDay / 60, minuteOfDay % 60, bbs.in.beginSecond);
    m.hangLimitMicros = 600ull * 1000000;
    m.microsPerRelease = 50000;
    m.microsPerClockRead = 20000;
    m.answer = Multitasker(bbs.in.multitasker);
    // Keep the door inside the BBS directory: a path that climbs out of it
    // is not found.
    for (simpc::Op op : {simpc::Op::Open, simpc::Op::Create, simpc::Op::FindFirst})
        m.faults.push_back(simpc::FailOn(op, "..", 3, -1));
    if (FaultIn(bbs.in, run)) m.faults.push_back(InjectedFault(bbs.in));
    if (bbs.in.multitasker & doorfuzz::kMultitaskerDosboxClock) m.dosboxClock = true;

    // Another node makes USER.SL2 (or ALIAS.SL2) longer as the door's
    // first read of it begins, so the door's handle keeps the old size.
    bool growAlias = bbs.in.multitasker & doorfuzz::kMultitaskerGrowAlias;
    std::string growDos = growAlias ? bbs.aliasDos : bbs.userDos;
    std::string growRel = growAlias ? bbs.aliasRel : bbs.userRel;
    auto grown = std::make_shared<bool>(false);
    if (GrowthIn(bbs.in, run) && growDos.find("..") == std::string::npos) {
        simpc::Fault growth = simpc::FailOn(simpc::Op::Read, growDos, 0, 1);
        std::string host = Root() + "/" + growRel;
        const Image& tail = bbs.in.growth;
        growth.before = [host, &tail, grown] { *grown = Disk().Append(host, tail); };
        m.faults.push_back(growth);
    }

    Outcome out;
    out.before = std::move(disk);
    out.exitCode = simpc::Run();
    out.after = Take();
    if (*grown) {
        Image& image = out.before[growRel];
        image.insert(image.end(), bbs.in.growth.begin(), bbs.in.growth.end());
    }
    static const bool verbose = std::getenv("DOOR_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "  %s at %02d:%02d: exit %d%s\n", keyword, minuteOfDay / 60, minuteOfDay % 60,
                     out.exitCode, m.hung ? " (hung)" : "");
        for (const auto& line : m.lines) std::fprintf(stderr, "    | %s\n", line.text.c_str());
        if (!m.stdoutText.empty()) std::fprintf(stderr, "    > %s", m.stdoutText.c_str());
    }
    if (m.hung) Broken(keyword, "did not end within ten simulated minutes");
    return out;
}


std::vector<std::string> ChangedFiles(const Outcome& out) {
    std::vector<std::string> changed;
    for (const auto& [path, image] : out.before) {
        auto it = out.after.find(path);
        if (it == out.after.end() || it->second != image) changed.push_back(path);
    }
    for (const auto& [path, image] : out.after)
        if (!out.before.count(path)) changed.push_back(path);
    return changed;
}

// The caller's record as the BBS numbers them: record n >= 1 at DataOffset
// + (n - 1) * RecordSize, counted without wrapping, wholly past the
// 12-byte header. Anything else (a record number below 1, a record over
// the header, a position that only a 32-bit wrap brings back into the
// file) is no record of the caller, and the door must not write there.
struct Slot {
    uint64_t position = 0;
    uint32_t count = 0;  // the bytes the door moves: the record, at most 256
    uint16_t recordSize = 0;
};

std::optional<Slot> CallerSlot(const Image& users, int32_t record) {
    auto geometry = bbssample::ReadGeometry(users);
    if (!geometry || record < 1 || geometry->dataOffset < 0) return std::nullopt;
    Slot slot;
    slot.recordSize = geometry->recordSize;
    slot.position = uint64_t(geometry->dataOffset) + uint64_t(record - 1) * geometry->recordSize;
    slot.count = std::min<uint32_t>(geometry->recordSize, kUserRecordSize);
    if (slot.position < kRecordHeaderSize) return std::nullopt;
    return slot;
}

// Where the caller's time word lies in the file, if all of it does.
std::optional<uint64_t> CallerWord(const Image& users, int32_t record) {
    auto slot = CallerSlot(users, record);
    if (!slot || slot->recordSize < kUserTimeWord + 2) return std::nullopt;
    uint64_t at = slot->position + kUserTimeWord;
    if (at + 2 > users.size()) return std::nullopt;
    return at;
}

// Only the time word of the caller's record differs. A record of 219
// bytes holds only the low byte of the word; the door may write it back.
bool OnlyCallerWord(const Image& before, const Image& after, int32_t record, std::string* why) {
    if (before.size() != after.size()) {
        *why = "its size changed from " + std::to_string(before.size()) + " to " + std::to_string(after.size());
        return false;
    }
    uint64_t from = UINT64_MAX, to = UINT64_MAX;
    if (auto at = CallerWord(before, record)) {
        from = *at;
        to = *at + 2;
    } else if (auto slot = CallerSlot(before, record);
               slot && slot->recordSize == kUserTimeWord + 1 &&
               slot->position + slot->recordSize <= before.size()) {
        from = slot->position + kUserTimeWord;
        to = from + 1;
    }
    // Compared a stretch at a time, not byte by byte: the harness's own
    // comparisons are traced for libFuzzer too.
    auto differs = [&](size_t begin, size_t end) {
        auto at = std::mismatch(before.begin() + begin, before.begin() + end, after.begin() + begin);
        if (at.first == before.begin() + end) return false;
        *why = "byte " + std::to_string(at.first - before.begin()) + " changed (caller's record " +
               std::to_string(record) + ")";
        return true;
    };
    from = std::min<uint64_t>(from, before.size());
    to = std::min<uint64_t>(std::max(to, from), before.size());
    return !differs(0, from) && !differs(to, before.size());
}

// beginsStartFile: the start-time file is BEGIN's to write as it likes.
void CheckEnd(const char* run, const Bbs& bbs, const Outcome& out, bool beginsStartFile = false) {
    for (const std::string& path : ChangedFiles(out)) {
        if (beginsStartFile && path == bbs.startRel) continue;
        auto was = out.before.find(path);
        auto now = out.after.find(path);
        if (was == out.before.end() || now == out.after.end())
            Broken(run, path + (now == out.after.end() ? " disappeared" : " was created"));
        if (path == bbs.configRel) {
            auto change = bbssample::CompareConfigTimeWord(was->second, now->second);
            if (!change.onlyThatWord) Broken(run, "CONFIG.SL2 beyond its time word: " + change.why);
        } else if (path == bbs.userRel) {
            std::string why;
            if (!OnlyCallerWord(was->second, now->second, CallerRecordOf(bbs.config), &why))
                Broken(run, "USER.SL2 beyond the caller's time word: " + why);
        } else if (path != bbs.startRel) {  // END marks its grant there (its writes checked below)
            Broken(run, path + " changed");
        }
    }
}

// Every write the door made, even one that put back the bytes that were
// there: END writes the two time words and the start-time file whole from
// byte 0, BEGIN the start-time file, and nothing else is written.
// Whose writes: END's; BEGIN's; BEGIN's and, where it finishes a grant
// left unfinished, END's too.
enum class Writer { End, Begin, BeginFinishing };

void CheckWrites(const char* run, const Bbs& bbs, const Outcome& out, Writer writer) {
    std::optional<uint64_t> word;
    if (auto users = out.before.find(bbs.userRel); users != out.before.end())
        word = CallerWord(users->second, CallerRecordOf(bbs.config));
    for (const simpc::Call& call : simpc::Sim().log) {
        if (call.op != simpc::Op::Write && call.op != simpc::Op::Create) continue;
        std::string where = call.path + " at " + std::to_string(call.position) + ", " + std::to_string(call.count) +
                            " bytes";
        bool startFile = call.path == StartTimeName(NodeOf(bbs.config));
        if (writer == Writer::Begin || (writer == Writer::BeginFinishing && startFile)) {
            if (!startFile) Broken(run, "wrote " + where);
        } else if (call.op == simpc::Op::Create) {
            Broken(run, "created " + call.path);
        } else if (call.path == bbs.configDos) {
            if (call.position != kConfigTimeWord || call.count != 2) Broken(run, "wrote " + where);
        } else if (call.path == bbs.userDos) {
            if (!word || uint64_t(call.position) != *word || call.count != 2)
                Broken(run, "wrote " + where + ", not the caller's time word");
        } else if (call.path == StartTimeName(NodeOf(bbs.config))) {
            if (call.position != 0 || call.count != kStartFileSize) Broken(run, "wrote " + where);
        } else {
            Broken(run, "wrote " + where);
        }
    }
}

// Whether the start-time file BEGIN found holds a grant line: one that
// an END left unfinished (a power cut, a failed write), which BEGIN
// finishes first, as END would.
bool HoldsAGrantLine(const Bbs& bbs, const Outcome& out) {
    auto start = out.before.find(bbs.startRel);
    if (start == out.before.end()) return false;
    return std::string(start->second.begin(), start->second.end()).find("\r\ngrant ") != std::string::npos;
}

void CheckBegin(const Bbs& bbs, const Outcome& out, bool faulted) {
    if (HoldsAGrantLine(bbs, out)) {
        // Finishing the grant is END's work, held to END's rules.
        CheckEnd("BEGIN finishing a grant", bbs, out, true);
        CheckWrites("BEGIN finishing a grant", bbs, out, Writer::BeginFinishing);
    } else {
        for (const std::string& path : ChangedFiles(out))
            if (path != bbs.startRel) Broken("BEGIN", path + " changed");
        CheckWrites("BEGIN", bbs, out, Writer::Begin);
    }
    if (out.exitCode != 0 || faulted || !Usable(bbs.config)) return;
    auto file = out.after.find(bbs.startRel);
    if (file == out.after.end() || !HoldsStartTime(file->second, bbs.in.beginMinute))
        Broken("BEGIN", "the start-time file does not hold the hour and minute of BEGIN");
}

bool WroteWhole(const std::string& dosPath, uint64_t position, uint32_t count) {
    for (const simpc::Call& call : simpc::Sim().log)
        if (call.op == simpc::Op::Write && call.path == dosPath && call.result == 0 &&
            uint64_t(call.position) == position && call.count == count && call.done == count)
            return true;
    return false;
}

void CheckGrown(const char* what, uint16_t before, uint16_t after, uint16_t minutes) {
    uint32_t sum = uint32_t(before) + minutes;
    if (after != uint16_t(sum) && after != (sum > 0xFFFF ? 0xFFFF : sum))
        Broken("END", std::string(what) + " went from " + std::to_string(before) + " to " + std::to_string(after) +
                          " for " + std::to_string(minutes) + " minutes");
}

// The last END after a clean BEGIN: a time word it wrote carries the
// minutes from BEGIN to END.
void CheckGrant(const Bbs& bbs, const Outcome& out) {
    uint16_t minutes = bbs.in.gapMinutes;
    const Image& configBefore = out.before.at(bbs.configRel);
    if (WroteWhole(bbs.configDos, kConfigTimeWord, 2)) {
        const Image& configAfter = out.after.at(bbs.configRel);
        CheckGrown("CONFIG.SL2's time word", *bbssample::GetU16(configBefore, kConfigTimeWord),
                   *bbssample::GetU16(configAfter, kConfigTimeWord), minutes);
    }
    auto users = out.before.find(bbs.userRel);
    if (users == out.before.end()) return;
    int32_t record = CallerRecordOf(bbs.config);
    auto at = CallerWord(users->second, record);
    if (!at || !WroteWhole(bbs.userDos, *at, 2)) return;
    CheckGrown("the caller's time word", *bbssample::GetU16(users->second, *at),
               *bbssample::GetU16(out.after.at(bbs.userRel), *at), minutes);
}

// Lays the input out as files below the root.
Bbs Lay(const Input& in) {
    Bbs bbs;
    bbs.in = in;
    if ((in.flags & doorfuzz::kFlagKeepConfigSizeMask) == doorfuzz::kFlagKeepConfigSizeMask) {
        bbs.config = in.config;
    } else {
        static const Image base = bbssample::MakeConfig(doorfuzz::SampleConfig());
        bbs.config = base;
        std::copy(in.config.begin(), in.config.begin() + std::min(in.config.size(), base.size()), bbs.config.begin());
    }
    bbs.home = in.flags & doorfuzz::kFlagConfigInHome;

    Disk().Clear();
    Disk().MakeDirectories(Root() + "/NODE");
    // The machine is fresh from the end of the input before.
    simpc::Sim().files = &Disk();
    simpc::Sim().root = Root();
    simpc::Sim().cwd = Root() + "/NODE";

    bbs.configDos = bbs.home ? "C:\\HOME\\CONFIG.SL2" : "CONFIG.SL2";
    bbs.configRel = Relative(simpc::HostPath(bbs.configDos));
    WriteBelowRoot(simpc::HostPath(bbs.configDos), bbs.config);

    std::string startHost = simpc::HostPath(StartTimeName(NodeOf(bbs.config)));
    bbs.startRel = Relative(startHost);
    if (!(in.flags & doorfuzz::kFlagNoStartTime)) WriteBelowRoot(startHost, in.startTime);

    std::string dataPath = DataPathOf(bbs.config);
    bbs.userDos = dataPath + "USER.SL2";
    bbs.userRel = Relative(simpc::HostPath(bbs.userDos));
    bbs.aliasDos = dataPath + "ALIAS.SL2";
    bbs.aliasRel = Relative(simpc::HostPath(bbs.aliasDos));
    if (dataPath.find("..") == std::string::npos) {
        Image users = in.users;
        if (in.flags & doorfuzz::kFlagPlainUserHeader) {
            if (users.size() < kRecordHeaderSize) users.resize(kRecordHeaderSize);
            bbssample::PutGeometry(users, {kUserRecordSize, kRecordHeaderSize});
        }
        if (!(in.flags & doorfuzz::kFlagNoUsers)) WriteBelowRoot(simpc::HostPath(bbs.userDos), users);
        if (!(in.flags & doorfuzz::kFlagNoAlias)) WriteBelowRoot(simpc::HostPath(bbs.aliasDos), in.aliases);
    }
    return bbs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bbs bbs = Lay(doorfuzz::Unpack(data, size));
    const Input& in = bbs.in;
    int beginMinute = in.beginMinute;
    int endMinute = (beginMinute + in.gapMinutes) % 1440;

    // END on whatever start-time file the input holds.
    Outcome first = RunDoor(bbs, 0, "END", beginMinute, Take());
    CheckEnd("the first END", bbs, first);
    CheckWrites("the first END", bbs, first, Writer::End);

    Outcome begin = RunDoor(bbs, 1, "BEGIN", beginMinute, std::move(first.after));
    CheckBegin(bbs, begin, FaultIn(in, 1));

    Outcome last = RunDoor(bbs, 2, "END", endMinute, std::move(begin.after));
    CheckEnd("the last END", bbs, last);
    CheckWrites("the last END", bbs, last, Writer::End);
    auto start = last.before.find(bbs.startRel);
    bool cleanStart = begin.exitCode == 0 && !FaultIn(in, 1) && start != last.before.end() &&
                      HoldsStartTime(start->second, beginMinute);
    // A fault on the start-time file or CONFIG.SL2 changes what END reads.
    int target = (in.faultTarget & 7) % 5;
    bool faultElsewhere = !FaultIn(in, 2) || target == 1 || target == 2;
    if (cleanStart && faultElsewhere && last.before.count(bbs.configRel)) CheckGrant(bbs, last);

    simpc::Reset();
    // Nothing of this input's is left (libFuzzer counts the allocations).
    Disk().Clear();
    return 0;
}
