// Every file call that an unhindered BEGIN and an unhindered END make,
// made to fail in turn in each way DOS can fail it (a missing file, no
// free handle, another node holding the file once, a few times or for
// good, a short transfer...). Whatever fails, the sysop must see the
// ending the door gives for that failure, and the BBS files must hold
// either what they held before or exactly the granted minutes.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "door_fixture.h"
#include "start_file_text.h"

namespace {

using simpc::Fault;
using simpc::Op;

constexpr const char* kStartTimePath = "NODE/QUIL3.DAT";
constexpr const char* kStartTime = "10\r\n50\r\n";  // END runs at 11:05
constexpr uint16_t kGranted = 15;
constexpr const char* kBeginWrites = "12\r\n0\r\n";  // BEGIN runs at 12:00
// Ten simulated minutes, or this many calls (a held file waited out for
// good makes about 62,000), are a hang.
constexpr size_t kCallLimit = 500000;

// ------------------------------------------------------------ the files

enum class File { Config, StartTime, User, Alias };

File FileOf(const std::string& dosPath) {
    if (dosPath.find("CONFIG.SL2") != std::string::npos) return File::Config;
    if (dosPath.find("USER.SL2") != std::string::npos) return File::User;
    if (dosPath.find("ALIAS.SL2") != std::string::npos) return File::Alias;
    return File::StartTime;
}

const char* NameOf(File file) {
    switch (file) {
    case File::Config: return "CONFIG.SL2";
    case File::StartTime: return "QUIL3.DAT";
    case File::User: return "USER.SL2";
    case File::Alias: return "ALIAS.SL2";
    }
    return "?";
}

bool IsFileCall(Op op) {
    switch (op) {
    case Op::Open: case Op::Create: case Op::Seek: case Op::Read:
    case Op::Write: case Op::Size: case Op::Close: case Op::Commit: case Op::Delete: case Op::FindFirst:
        return true;
    default:
        return false;
    }
}

// --------------------------------------------------- how a call can fail

enum class Lasting { Once, ThreeTimes, ForGood };

struct Failure {
    IoResult code = 0;   // the DOS result, or 0 for a short transfer
    bool isShort = false;
    Lasting lasting = Lasting::Once;
    IoResult extended = 0;  // DOS's extended error behind the code (0: the code itself)
};

// Another node holds the file: a sharing violation or a lock, answered as
// such or as access denied with the reason behind it.
bool HeldElsewhere(const Failure& f) {
    IoResult reason = f.code == kDosAccessDenied && f.extended ? f.extended : f.code;
    return !f.isShort && (reason == kDosSharingViolation || reason == kDosLockViolation);
}

// The answers DOS can give to each call. A short transfer moves one byte
// fewer than asked and reports success, as DOS does on a full disk or at
// the end of a file. DOS with SHARE answers an open or a transfer that
// another node's hold refuses with 5, the sharing violation (32) or the
// lock (33) behind it in the extended error. Sharing conflicts (5, 32 and
// 33), short transfers and a search that finds nothing are also made to
// last: a few calls, or for good.
struct DosAnswers {
    Op op;
    std::vector<IoResult> codes;
    bool shortToo;
    std::vector<IoResult> behind5 = {};  // extended errors behind an answer of 5
};

const DosAnswers kDosAnswers[] = {
    {Op::FindFirst, {2, 3, 18}, false},
    {Op::Open, {2, 3, 4, 5, 32, 33}, false, {32, 33}},
    {Op::Create, {4, 5}, false},
    {Op::Seek, {6}, false},
    {Op::Read, {5, 6, 32, 33}, true, {33}},
    {Op::Write, {5, 6, 32, 33}, true, {33}},
    {Op::Size, {6}, false},
    {Op::Close, {5, 6}, false},
    // A disk that refuses a write DOS held in its buffers answers here.
    {Op::Commit, {5, 6, 19}, false},
};

bool Lasts(Op op, const Failure& f) {
    return f.isShort || f.code == kDosAccessDenied || HeldElsewhere(f) || op == Op::FindFirst;
}

std::vector<Failure> FailuresOf(Op op) {
    std::vector<Failure> failures;
    for (const DosAnswers& answers : kDosAnswers) {
        if (answers.op != op) continue;
        std::vector<Failure> once;
        for (IoResult code : answers.codes) once.push_back(Failure{code, false, Lasting::Once});
        for (IoResult reason : answers.behind5)
            once.push_back(Failure{kDosAccessDenied, false, Lasting::Once, reason});
        if (answers.shortToo) once.push_back(Failure{0, true, Lasting::Once});
        for (const Failure& f : once) {
            failures.push_back(f);
            if (!Lasts(op, f)) continue;
            failures.push_back(Failure{f.code, f.isShort, Lasting::ThreeTimes, f.extended});
            failures.push_back(Failure{f.code, f.isShort, Lasting::ForGood, f.extended});
        }
    }
    return failures;
}

std::string Describe(const Failure& f) {
    std::string text = f.isShort ? "short by one byte" : "fails with " + std::to_string(f.code);
    if (f.extended) text += " (" + std::to_string(f.extended) + " behind it)";
    if (f.lasting == Lasting::ThreeTimes) text += ", three times";
    if (f.lasting == Lasting::ForGood) text += ", for good";
    return text;
}

// The failure at the call with that log index; a lasting one goes on
// with the calls of the same kind on the same file that follow.
Fault FaultAt(int index, Op op, File file, const Failure& failure) {
    Fault fault = failure.isShort ? simpc::ShortOn(op, "", 1) : simpc::FailOn(op, "", failure.code);
    fault.extended = failure.extended;
    if (failure.lasting == Lasting::Once) {
        fault.atCall = index;
    } else {
        fault.fromCall = index;
        fault.pathContains = NameOf(file);
        fault.times = failure.lasting == Lasting::ForGood ? -1 : 3;
    }
    return fault;
}

// ------------------------------------------------------ the injection points

enum class Transfer { None, Read, Write };

struct Point {
    int index;          // in the unhindered run's log
    Op op;
    File file;
    Transfer transfer;  // the block transfer a seek, read or write belongs to
    std::string path;
    int nth;            // the how-manieth call of its kind on its file, from 1
};

std::vector<Point> PointsOf(const std::vector<simpc::Call>& log) {
    std::vector<Point> points;
    for (size_t i = 0; i < log.size(); ++i) {
        const simpc::Call& call = log[i];
        if (!IsFileCall(call.op)) continue;
        Transfer transfer = Transfer::None;
        Op next = call.op;
        if (call.op == Op::Seek) {
            for (size_t j = i + 1; j < log.size(); ++j)
                if (IsFileCall(log[j].op) && log[j].handle == call.handle) {
                    next = log[j].op;
                    break;
                }
        }
        if (next == Op::Read) transfer = Transfer::Read;
        // A commit finishes the write before it.
        if (next == Op::Write || next == Op::Commit) transfer = Transfer::Write;
        int nth = 1;
        for (const Point& p : points) nth += p.op == call.op && p.file == FileOf(call.path);
        points.push_back(Point{static_cast<int>(i), call.op, FileOf(call.path), transfer, call.path, nth});
    }
    return points;
}

// ------------------------------------------------------------ the oracle

// How the door deals with a failure of one kind of call.
enum class Handling {
    SearchAgain,     // CONFIG.SL2 not found here: looked for again (SLBBS, else here)
    RefuseConfig,    // "The CONFIG.SL2 file could not be opened!"
    RefuseNoBegin,   // "You must call Quillmark with the BEGIN parameter..."
    RefuseUser,      // another node's hold waited out; else "The USER.SL2 file could not be opened!" and its I/O error code
    FailStop,        // "Runtime error NNN at SSSS:OOOO.", exit NNN
    WaitOut,         // shared record file: 5, 32 and 33 waited out, one refresh on a short read, else the report
    Report,          // the report on the write at once: "WRITE Error N on file NAME"
    Ignore,          // the run goes on as if nothing happened
};

// What is in the BBS files when a run stops at such a call.
enum class Written { Nothing, ConfigOnly, ConfigAndUser };

struct Rule {
    bool end;           // the END road (else BEGIN)
    File file;
    Op op;
    Transfer transfer;  // for seeks, reads and writes
    Handling onError;
    Handling onShort;   // a short transfer that DOS calls a success
    Written written;    // when the run stops here
    int nth = 0;        // only the how-manieth call of its kind on the file (0: any)
};

// The design's rules, by road, file and call.
const Rule kRules[] = {
    // BEGIN: CONFIG.SL2 is read, then the start-time file is written.
    {false, File::Config, Op::FindFirst, Transfer::None, Handling::SearchAgain, Handling::Ignore, Written::Nothing},
    {false, File::Config, Op::Open, Transfer::None, Handling::RefuseConfig, Handling::Ignore, Written::Nothing},
    {false, File::Config, Op::Seek, Transfer::Read, Handling::FailStop, Handling::Ignore, Written::Nothing},
    {false, File::Config, Op::Read, Transfer::Read, Handling::FailStop, Handling::FailStop, Written::Nothing},
    {false, File::Config, Op::Close, Transfer::None, Handling::Ignore, Handling::Ignore, Written::Nothing},
    // The start-time file is looked for to rewrite it in place; there is none.
    {false, File::StartTime, Op::Open, Transfer::None, Handling::Ignore, Handling::Ignore, Written::Nothing},
    {false, File::StartTime, Op::Create, Transfer::None, Handling::FailStop, Handling::Ignore, Written::Nothing},
    {false, File::StartTime, Op::Seek, Transfer::Write, Handling::FailStop, Handling::Ignore, Written::Nothing},
    {false, File::StartTime, Op::Write, Transfer::Write, Handling::FailStop, Handling::FailStop, Written::Nothing},
    {false, File::StartTime, Op::Close, Transfer::None, Handling::FailStop, Handling::Ignore, Written::Nothing},
    // Each write goes on to the disk (a commit), and the close of a file
    // the door wrote is inspected: DOS may fail a held write at either.
    // END: CONFIG.SL2, the start time, USER.SL2 and ALIAS.SL2 are read;
    // CONFIG.SL2 is written before USER.SL2.
    {true, File::Config, Op::FindFirst, Transfer::None, Handling::SearchAgain, Handling::Ignore, Written::Nothing},
    {true, File::Config, Op::Open, Transfer::None, Handling::RefuseConfig, Handling::Ignore, Written::Nothing},
    {true, File::Config, Op::Seek, Transfer::Read, Handling::FailStop, Handling::Ignore, Written::Nothing},
    {true, File::Config, Op::Read, Transfer::Read, Handling::FailStop, Handling::FailStop, Written::Nothing},
    {true, File::Config, Op::Seek, Transfer::Write, Handling::FailStop, Handling::Ignore, Written::Nothing},
    {true, File::Config, Op::Write, Transfer::Write, Handling::FailStop, Handling::FailStop, Written::Nothing},
    {true, File::Config, Op::Commit, Transfer::Write, Handling::FailStop, Handling::Ignore, Written::ConfigOnly},
    {true, File::Config, Op::Close, Transfer::None, Handling::FailStop, Handling::Ignore, Written::ConfigAndUser},
    {true, File::StartTime, Op::Open, Transfer::None, Handling::RefuseNoBegin, Handling::Ignore, Written::Nothing},
    // A text file read that comes up short is read on until its end.
    {true, File::StartTime, Op::Read, Transfer::Read, Handling::FailStop, Handling::Ignore, Written::Nothing},
    // The grant goes into the start-time file, committed, before either
    // record; the mark that it is used up after both.
    {true, File::StartTime, Op::Seek, Transfer::Write, Handling::FailStop, Handling::Ignore, Written::Nothing, 1},
    {true, File::StartTime, Op::Write, Transfer::Write, Handling::FailStop, Handling::FailStop, Written::Nothing, 1},
    {true, File::StartTime, Op::Commit, Transfer::Write, Handling::FailStop, Handling::Ignore, Written::Nothing},
    {true, File::StartTime, Op::Seek, Transfer::Write, Handling::FailStop, Handling::Ignore, Written::ConfigAndUser, 2},
    {true, File::StartTime, Op::Write, Transfer::Write, Handling::FailStop, Handling::FailStop, Written::ConfigAndUser, 2},
    {true, File::StartTime, Op::Close, Transfer::None, Handling::FailStop, Handling::Ignore, Written::ConfigAndUser},
    {true, File::User, Op::Open, Transfer::None, Handling::RefuseUser, Handling::Ignore, Written::Nothing},
    {true, File::User, Op::Seek, Transfer::Read, Handling::WaitOut, Handling::Ignore, Written::Nothing},
    {true, File::User, Op::Read, Transfer::Read, Handling::WaitOut, Handling::WaitOut, Written::Nothing},
    {true, File::User, Op::Seek, Transfer::Write, Handling::WaitOut, Handling::Ignore, Written::ConfigOnly},
    {true, File::User, Op::Write, Transfer::Write, Handling::WaitOut, Handling::WaitOut, Written::ConfigOnly},
    {true, File::User, Op::Commit, Transfer::Write, Handling::WaitOut, Handling::Ignore, Written::ConfigAndUser},
    {true, File::User, Op::Close, Transfer::None, Handling::Report, Handling::Ignore, Written::ConfigAndUser},
    // ALIAS.SL2 is opened beside USER.SL2 (another node's hold waited out as
    // on USER.SL2); not having it is no failure.
    {true, File::Alias, Op::Open, Transfer::None, Handling::Ignore, Handling::Ignore, Written::Nothing},
    {true, File::Alias, Op::Seek, Transfer::Read, Handling::WaitOut, Handling::Ignore, Written::Nothing},
    {true, File::Alias, Op::Read, Transfer::Read, Handling::WaitOut, Handling::WaitOut, Written::Nothing},
    {true, File::Alias, Op::Close, Transfer::None, Handling::Ignore, Handling::Ignore, Written::Nothing},
};

const Rule* RuleFor(bool end, const Point& point) {
    for (const Rule& rule : kRules)
        if (rule.end == end && rule.file == point.file && rule.op == point.op &&
            (rule.transfer == Transfer::None || rule.transfer == point.transfer) &&
            (rule.nth == 0 || rule.nth == point.nth))
            return &rule;
    return nullptr;
}

enum class Ending { Done, RefusedConfig, RefusedNoBegin, RefusedUser, Report, RuntimeError };

// What a file holds after the run.
enum class Holds { Before, Credited, Either, Absent };

struct Expected {
    Ending ending;
    IoResult code = 0;  // the exit code's number, the report's code, the I/O error code
    Transfer reportOn = Transfer::None;
    Holds config = Holds::Before, user = Holds::Before, startTime = Holds::Before;
};

// The ending the rules give; a call that no rule covers counts as broken.
std::optional<Expected> Oracle(bool end, const Point& point, const Failure& failure) {
    const Rule* rule = RuleFor(end, point);
    if (!rule) return std::nullopt;
    Expected e{Ending::Done};
    Handling handling = failure.isShort ? rule->onShort : rule->onError;
    IoResult shortCode = point.op == Op::Write ? kIoDiskFull : kIoReadPastEnd;
    IoResult code = failure.isShort ? shortCode : failure.code;
    bool lasting = failure.lasting != Lasting::Once;

    switch (handling) {
    case Handling::SearchAgain:
        // The second search is the last one.
        e.ending = lasting ? Ending::RefusedConfig : Ending::Done;
        break;
    case Handling::RefuseConfig: e.ending = Ending::RefusedConfig; break;
    case Handling::RefuseNoBegin: e.ending = Ending::RefusedNoBegin; break;
    case Handling::RefuseUser:
        if (HeldElsewhere(failure) && failure.lasting != Lasting::ForGood) break;
        e.ending = Ending::RefusedUser;
        e.code = code;
        break;
    case Handling::FailStop:
        e.ending = Ending::RuntimeError;
        e.code = code;
        break;
    case Handling::WaitOut: {
        // 5, 32 and 33 are waited out unless they never end; a short read
        // gets one refresh of the file size.
        bool waitedOut = (!failure.isShort && (code == kDosAccessDenied || HeldElsewhere(failure)) &&
                          failure.lasting != Lasting::ForGood) ||
                         (failure.isShort && point.op == Op::Read && !lasting);
        if (waitedOut) break;
        e.ending = Ending::Report;
        e.code = code;
        e.reportOn = point.transfer;
        break;
    }
    case Handling::Report:
        e.ending = Ending::Report;
        e.code = code;
        e.reportOn = Transfer::Write;
        break;
    case Handling::Ignore: break;
    }

    if (!end) {
        // A start-time file that could not be written whole is deleted.
        e.config = Holds::Before;
        e.startTime = e.ending == Ending::Done ? Holds::Credited : Holds::Absent;
        return e;
    }
    if (e.ending == Ending::Done) {
        e.config = e.user = Holds::Credited;
        return e;
    }
    // A short write may have put the whole changed word in place.
    Holds partly = failure.isShort && point.op == Op::Write ? Holds::Either : Holds::Before;
    if (rule->written != Written::Nothing) e.config = Holds::Credited;
    if (rule->written == Written::ConfigAndUser) e.user = Holds::Credited;
    if (point.op == Op::Write && point.file == File::Config) e.config = partly;
    if (point.op == Op::Write && point.file == File::User) e.user = partly;
    return e;
}

// --------------------------------------------------------- what was seen

void AddExplanation(std::vector<simpc::ConsoleLine>& lines, IoResult code, uint8_t attr) {
    lines.push_back({"I/O Error Code = " + std::to_string(code), attr});
    if (code == kDosTooManyOpenFiles)
        for (const std::string& line : kAdviceFor4) lines.push_back({line, attr});
    if (code == kIoReadPastEnd)
        for (const std::string& line : kAdviceFor100) lines.push_back({line, attr});
}

constexpr uint8_t kBannerAttr = 0x0D, kNormalAttr = 0x07, kBlinkingRed = 0x8C, kLightRed = 0x0C;

std::vector<simpc::ConsoleLine> ExpectedLines(const Expected& e, const Point& point) {
    std::vector<simpc::ConsoleLine> lines = {{kBanner, kBannerAttr}};
    switch (e.ending) {
    case Ending::Done:
    case Ending::RuntimeError: break;
    case Ending::RefusedConfig: lines.push_back({kConfigMissingText, kBlinkingRed}); break;
    case Ending::RefusedNoBegin:
        lines.push_back({kBeginFirstText, kLightRed});
        lines.push_back({kBeginFirstText2, kLightRed});
        break;
    case Ending::RefusedUser:
        lines.push_back({kUserMissingText, kBlinkingRed});
        AddExplanation(lines, e.code, kNormalAttr);
        break;
    case Ending::Report:
        lines.push_back({std::string(e.reportOn == Transfer::Write ? "WRITE" : "READ") + " Error " +
                             std::to_string(e.code) + " on file " + point.path,
                         kBannerAttr});
        AddExplanation(lines, e.code, kBannerAttr);
        break;
    }
    return lines;
}

int ExpectedExit(const Expected& e) {
    switch (e.ending) {
    case Ending::Report: return 2;
    case Ending::RuntimeError: return e.code;
    default: return 0;
    }
}

std::string Show(const std::vector<simpc::ConsoleLine>& lines) {
    std::ostringstream out;
    for (const auto& line : lines) {
        char attr[8];
        snprintf(attr, sizeof attr, "%02X", line.attr);
        out << "\n      [" << attr << "] \"" << line.text << "\"";
    }
    return out.str();
}

// "Runtime error NNN at SSSS:OOOO." and the line end.
bool IsRuntimeErrorLine(const std::string& text, int number) {
    char start[24];
    snprintf(start, sizeof start, "Runtime error %03d at ", number);
    std::string head = start;
    if (text.size() != head.size() + 12 || text.compare(0, head.size(), head) != 0) return false;
    for (size_t i = 0; i < 9; ++i) {
        char c = text[head.size() + i];
        if (i == 4 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return text.compare(head.size() + 9, 3, ".\r\n") == 0;
}

int OpenDescriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
    return n;
}

// ------------------------------------------------------------ the sweep

class FaultSweepTest : public DoorTest {
protected:
    // A fresh machine on the sample BBS, ready for the keyword.
    void Prepare(bool end) {
        simpc::Reset();
        Sim().root = root_;
        Sim().cwd = root_ + "/NODE";
        Sim().hangLimitMicros = 10ull * 60 * 1000000;
        Sim().callLimit = kCallLimit;
        WriteBbs();
        if (end) {
            WriteText(kStartTimePath, kStartTime);
            Sim().SetTime(11, 5);
        } else {
            Remove(kStartTimePath);
            Sim().SetTime(12, 0);
        }
    }

    struct Files {
        Image config, user, alias, startTime;
        bool startTimeExists;
    };
    Files Snapshot() const {
        return Files{ReadFile(kConfigPath), ReadFile(kUserPath), ReadFile(kAliasPath), ReadFile(kStartTimePath),
                     Exists(kStartTimePath)};
    }

    // Checks one run against the oracle; returns what broke, or "".
    std::string Check(bool end, const Point& point, const Expected& e, const Files& before) {
        std::ostringstream broke;
        const simpc::Machine& m = Sim();
        if (m.hung) broke << "\n    hung";
        int exitCode = ExpectedExit(e);
        if (m.exitCode != exitCode) broke << "\n    exit code " << m.exitCode << ", expected " << exitCode;

        auto lines = ExpectedLines(e, point);
        bool same = lines.size() == m.lines.size();
        for (size_t i = 0; same && i < lines.size(); ++i)
            same = lines[i].text == m.lines[i].text && lines[i].attr == m.lines[i].attr;
        if (!same) broke << "\n    console:" << Show(m.lines) << "\n    expected:" << Show(lines);

        bool refusal = e.ending == Ending::RefusedConfig || e.ending == Ending::RefusedNoBegin ||
                       e.ending == Ending::RefusedUser;
        if (m.clears != (refusal ? 2 : 1)) broke << "\n    screen cleared " << m.clears << " times";

        if (e.ending == Ending::RuntimeError) {
            if (!IsRuntimeErrorLine(m.stdoutText, e.code)) broke << "\n    stdout \"" << m.stdoutText << "\"";
        } else if (!m.stdoutText.empty()) {
            broke << "\n    stdout \"" << m.stdoutText << "\"";
        }

        // DOS closes what is left open only after it has put the parent's
        // critical-error handler back: a failing close then prompts.
        for (const std::string& left : m.handlesLeftOpen)
            if (FileOf(left) != File::StartTime) broke << "\n    " << left << " left open for DOS to close";

        Files after = Snapshot();
        broke << Holding("CONFIG.SL2", before.config, after.config, e.config, [](const Image& b, const Image& a) {
            return bbssample::CompareConfigTimeWord(b, a);
        });
        int32_t record = config.userRecord;
        broke << Holding("USER.SL2", before.user, after.user, e.user, [record](const Image& b, const Image& a) {
            return bbssample::CompareUserTimeWord(b, a, record);
        });
        if (after.alias != before.alias) broke << "\n    ALIAS.SL2 changed";
        if (end) {
            // Rewritten in place with the grant and its used mark, or not yet.
            if (!after.startTimeExists || after.startTime.size() < before.startTime.size())
                broke << "\n    QUIL3.DAT lost";
        } else if (e.startTime == Holds::Credited) {
            const std::string begun = startfile::File(kBeginWrites + std::string("2026-12-22\r\n"));
            if (after.startTime != Image(begun.begin(), begun.end()))
                broke << "\n    QUIL3.DAT holds \"" << std::string(after.startTime.begin(), after.startTime.end())
                      << "\"";
        } else if (e.startTime == Holds::Absent && after.startTimeExists) {
            broke << "\n    QUIL3.DAT was created";
        }
        return broke.str();
    }

    template <typename Compare>
    static std::string Holding(const char* name, const Image& before, const Image& after, Holds holds,
                               Compare compare) {
        std::ostringstream broke;
        if (after.size() != before.size()) {
            broke << "\n    " << name << " is " << after.size() << " bytes, was " << before.size();
            return broke.str();
        }
        if (after == before) {
            if (holds == Holds::Credited) broke << "\n    " << name << " not credited";
            return broke.str();
        }
        bbssample::WordChange change = compare(before, after);
        if (!change.onlyThatWord) broke << "\n    " << name << ": " << change.why;
        else if (change.added != kGranted) broke << "\n    " << name << " credited " << change.added << " minutes";
        else if (holds == Holds::Before) broke << "\n    " << name << " written";
        return broke.str();
    }
};

TEST_F(FaultSweepTest, EveryFailingFileCallEndsAsTheDesignSays) {
    int descriptorsBefore = OpenDescriptors();
    int points = 0, cases = 0, held = 0;
    std::vector<std::string> broken;

    for (bool end : {false, true}) {
        const char* keyword = end ? "END" : "BEGIN";
        Prepare(end);
        Files clean = Snapshot();
        ASSERT_EQ(RunDoor({keyword}), 0);
        std::vector<Point> sweep = PointsOf(Sim().log);
        ASSERT_FALSE(sweep.empty());
        Expected done{Ending::Done};
        done.config = done.user = end ? Holds::Credited : Holds::Before;
        done.startTime = Holds::Credited;
        ASSERT_EQ(Check(end, Point{-1, Op::Close, File::Config, Transfer::None, "", 0}, done, clean), "")
            << "the unhindered " << keyword;

        for (const Point& point : sweep) {
            ++points;
            for (const Failure& failure : FailuresOf(point.op)) {
                Prepare(end);
                Files before = Snapshot();
                Sim().faults = {FaultAt(point.index, point.op, point.file, failure)};
                RunDoor({keyword});

                ++cases;
                std::optional<Expected> expected = Oracle(end, point, failure);
                std::string broke = expected ? Check(end, point, *expected, before) : "\n    no rule for this call";
                if (Sim().faults[0].fired == 0) broke += "\n    the fault never fired";
                if (broke.empty()) {
                    ++held;
                } else {
                    std::ostringstream name;
                    name << keyword << ": call " << point.index << " (" << simpc::OpName(point.op) << " "
                         << point.path << ") " << Describe(failure) << broke;
                    broken.push_back(name.str());
                }
            }
        }
    }
    simpc::Reset();
    int descriptorsAfter = OpenDescriptors();

    printf("fault sweep: %d injection points, %d cases, %d held\n", points, cases, held);
    std::string list;
    for (const std::string& b : broken) list += "\n  " + b;
    EXPECT_EQ(held, cases) << "cases that broke:" << list;
    EXPECT_EQ(descriptorsAfter, descriptorsBefore) << "host file descriptors left behind";
}

// --------------------------------------------- a refresh that meets trouble

// Another node adds record 5 to USER.SL2 while this node's END has the
// file open; the caller is on record 5. The first read of it comes up
// short on the stale handle, the size refresh opens the file afresh and
// closes the stale handle, and the second pass reads through the fresh
// one. Each step of that road is made to fail in turn.
enum class Step { OpenFresh, CloseStale, SeekAgain, ReadAgain };

struct RefreshCase {
    const char* what;
    Step step;
    Failure failure;
    int exitCode;
    const char* report;  // the line after the banner; nullptr: none
    IoResult explained;  // the I/O error code explained at exit; 0: none
    bool credited;       // both records credited (else neither written)
};

constexpr const char* kRead100 = "READ Error 100 on file C:\\BBS\\DATA\\USER.SL2";
constexpr const char* kRead4 = "READ Error 4 on file C:\\BBS\\DATA\\USER.SL2";
constexpr const char* kRead5 = "READ Error 5 on file C:\\BBS\\DATA\\USER.SL2";
constexpr const char* kRead6 = "READ Error 6 on file C:\\BBS\\DATA\\USER.SL2";
constexpr const char* kRead33 = "READ Error 33 on file C:\\BBS\\DATA\\USER.SL2";
constexpr Failure Fails(IoResult code, Lasting lasting = Lasting::Once) { return Failure{code, false, lasting}; }
constexpr Failure kShortByOne{0, true, Lasting::Once};

const RefreshCase kRefreshCases[] = {
    // The fresh open waits out another node's hold as a first open does;
    // any other failure of it is the one reported.
    {"no handle for the fresh open", Step::OpenFresh, Fails(4), 2, kRead4, 4, false},
    {"fresh open refused once, 5 with 5 behind", Step::OpenFresh, Fails(5), 2, kRead5, 5, false},
    {"fresh open held a while, 5 with 32 behind", Step::OpenFresh, Failure{5, false, Lasting::ThreeTimes, 32}, 0,
     nullptr, 0, true},
    {"fresh open held for good", Step::OpenFresh, Fails(33, Lasting::ForGood), 2, kRead33, 33, false},
    // A failed close is fail-stop; the fresh open had left 0 to explain.
    {"close of the stale handle fails", Step::CloseStale, Fails(6), 6, nullptr, 0, false},
    {"second pass seek fails", Step::SeekAgain, Fails(6), 2, kRead6, 6, false},
    {"second pass held a while", Step::ReadAgain, Fails(33, Lasting::ThreeTimes), 0, nullptr, 0, true},
    // A transfer refreshes once.
    {"second pass short", Step::ReadAgain, kShortByOne, 2, kRead100, 100, false},
};

TEST_F(FaultSweepTest, RefreshOfAGrownUserFileThatMeetsTrouble) {
    bbssample::RecordFileFields grownFields = users;
    grownFields.records = 5;
    grownFields.timeWords.push_back({5, 55});
    const Image grown = bbssample::MakeRecordFile(grownFields);
    config.userRecord = 5;
    // The other node writes as this one opens ALIAS.SL2.
    auto addRecord = [&] {
        Fault f = simpc::FailOn(Op::Open, "ALIAS.SL2", 0);
        f.before = [this, &grown] { WriteFile(kUserPath, grown); };
        return f;
    };

    // The unhindered run, and where each step of its refresh lies.
    Prepare(true);
    Image config0 = ReadFile(kConfigPath);
    Sim().faults = {addRecord()};
    ASSERT_EQ(RunDoor({"END"}), 0);
    ASSERT_TRUE(bbssample::CompareUserTimeWord(grown, ReadFile(kUserPath), 5).added == kGranted);
    std::vector<int> at;
    std::vector<Op> steps;
    bool stale = false;
    for (size_t i = 0; i < Sim().log.size(); ++i) {
        const simpc::Call& c = Sim().log[i];
        if (!IsFileCall(c.op) || FileOf(c.path) != File::User) continue;
        if (c.op == Op::Read && c.position == 1036 && c.done == 0) {
            stale = true;
        } else if (stale && at.size() < 4) {
            at.push_back(static_cast<int>(i));
            steps.push_back(c.op);
        }
    }
    ASSERT_EQ(steps, (std::vector<Op>{Op::Open, Op::Close, Op::Seek, Op::Read}));

    for (const RefreshCase& c : kRefreshCases) {
        SCOPED_TRACE(c.what);
        Prepare(true);
        int index = at[static_cast<int>(c.step)];
        Op op = steps[static_cast<int>(c.step)];
        Sim().faults = {FaultAt(index, op, File::User, c.failure), addRecord()};
        EXPECT_EQ(RunDoor({"END"}), c.exitCode);
        EXPECT_GT(Sim().faults[0].fired, 0);
        EXPECT_FALSE(Sim().hung);
        std::vector<simpc::ConsoleLine> lines = {{kBanner, kBannerAttr}};
        if (c.report) lines.push_back({c.report, kBannerAttr});
        if (c.explained) AddExplanation(lines, c.explained, kBannerAttr);
        std::vector<std::string> expected;
        for (const auto& line : lines) expected.push_back(line.text);
        EXPECT_EQ(Lines(), expected);
        if (c.exitCode > 2) {
            EXPECT_TRUE(IsRuntimeErrorLine(Sim().stdoutText, c.exitCode)) << Sim().stdoutText;
        }

        bbssample::WordChange configChange = bbssample::CompareConfigTimeWord(config0, ReadFile(kConfigPath));
        Image usersNow = ReadFile(kUserPath);
        if (c.credited) {
            EXPECT_TRUE(configChange.onlyThatWord && configChange.added == kGranted) << configChange.why;
            bbssample::WordChange userChange = bbssample::CompareUserTimeWord(grown, usersNow, 5);
            EXPECT_TRUE(userChange.onlyThatWord && userChange.added == kGranted) << userChange.why;
        } else {
            EXPECT_FALSE(configChange.wordChanged) << "CONFIG.SL2 written";
            EXPECT_TRUE(configChange.onlyThatWord) << configChange.why;
            // Another node's record is there as it wrote it, or (when
            // the fresh handle could not be had) the file is as it grew.
            EXPECT_EQ(usersNow, grown);
        }
    }
}

}  // namespace
