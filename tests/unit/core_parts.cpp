/*
 * Lets tests call parts of the core directly and read what they did as short lines of text.
 * StartCore brings the core up and empties the simulator's records, Returned and Gives run a part
 * and notice when it ends the program instead of returning, and FileCalls and Trace turn the call
 * log into steps through the shared Steps. The log is the simulator's single global one, so a
 * trace covers everything since it was last cleared.
 */
#include "core_parts.h"

#include <algorithm>
#include <map>

#include "bbsdata/config.h"
#include "bbsdata/io_error_exit.h"
#include "bbsdata/shared_file.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/host/simulated_pc.h"
#include "timing/timing.h"

using simpc::Call;
using simpc::Op;

::testing::AssertionResult Returned(const std::function<void()>& part) {
    // RunPart gives kPartReturned when the part came back, otherwise the exit code. The last
    // screen line is added to the failure because it often tells why the program stopped.
    int code = simpc::RunPart(part);
    if (code == simpc::kPartReturned) return ::testing::AssertionSuccess();
    const auto& lines = simpc::Sim().lines;
    return ::testing::AssertionFailure() << "the program ended with exit code " << code << " after \""
                                         << (lines.empty() ? "" : lines.back().text) << "\"";
}

// If the part ends the program, the test is marked failed and goes on with false.
bool Gives(const std::function<bool()>& part) {
    bool result = false;
    EXPECT_TRUE(Returned([&] { result = part(); }));
    return result;
}

// Clearing the log and the lines last keeps start-up calls out of later traces. A failed ASSERT
// leaves only this function, not the test that called it.
void StartCore() {
    ConsoleStart();
    DetectMultitasker();
    InitConfig();
    InitSharedFileLayer();
    InitUserFiles();
    ASSERT_TRUE(OpenConfig());
    CloseConfig();
    simpc::Sim().log.clear();
    simpc::Sim().lines.clear();
}

// Without a backslash, npos + 1 wraps to 0 and the whole name is kept.
std::string BaseName(const std::string& dosPath) { return dosPath.substr(dosPath.find_last_of('\\') + 1); }

namespace {

// INT 21h function 2Ch returns the time in CH, CL, DH and DL, which Hundredths unpacks.
bool IsClockReading(const Call& c) { return c.op == Op::Interrupt && c.vector == 0x21 && c.in.ah == 0x2C; }
// INT 2Fh with AX 1680h gives up the time slice, and INT 28h is the DOS idle call.
bool IsRelease(const Call& c) {
    return c.op == Op::Interrupt && ((c.vector == 0x2F && c.in.ax == 0x1680) || c.vector == 0x28);
}
// The DOS clock's pause reads the BIOS tick count beside the hundredths.
bool IsTickRead(const Call& c) { return c.op == Op::BiosData && (c.position == 0x6C || c.position == 0x6E); }
bool InPause(const Call& c) { return IsClockReading(c) || IsRelease(c) || IsTickRead(c); }
// Counted from midnight: 11:05:30.00 is 3,993,000. Differences hold only within one day.
int Hundredths(const Registers& r) { return ((r.ch * 60 + r.cl) * 60 + r.dh) * 100 + r.dl; }

// A pause by the DOS clock (the sample CONFIG.SL2's delay method) waits
// for the hundredths to move, then counts 5.5 hundredths a unit while it
// gives time slices away; the clock moves in steps of 5 or 6.
std::string PauseName(int span) {
    // 9 units are 49.5 hundredths and 4 are 22; the rest of each range allows for the clock's step
    // past the end.
    if (span >= 49 && span <= 54) return "pause 9";
    if (span >= 22 && span <= 27) return "pause 4";
    return "pause of " + std::to_string(span) + " hundredths";
}

// How much of the run a trace shows besides the file calls and the lines.
struct Detail {
    bool modes;   // the open mode after the file name
    bool clears;  // a screen clear as "clear"
    bool pauses;  // the pauses, by their length
};

std::vector<std::string> Steps(const std::string& file, Detail detail) {
    const std::vector<Call>& log = simpc::Sim().log;
    std::vector<std::string> out;
    // Numbers handles by first appearance, so handles 5 and 7 read as #1 and #2 and a trace does
    // not depend on the real values.
    std::map<int, int> names;
    auto handle = [&](int h) {
        auto it = names.find(h);
        if (it == names.end()) it = names.emplace(h, static_cast<int>(names.size()) + 1).first;
        return "#" + std::to_string(it->second);
    };
    for (size_t i = 0; i < log.size(); ++i) {
        const Call& c = log[i];
        if (detail.pauses && InPause(c)) {
            std::vector<int> readings;
            bool released = false;
            // An unbroken run of pause calls becomes one step.
            for (; i < log.size() && InPause(log[i]); ++i) {
                if (IsClockReading(log[i])) readings.push_back(Hundredths(log[i].out));
                released |= IsRelease(log[i]);
            }
            // The loop stopped on the first call after the pause; stepping back lets the outer ++i
            // land on it instead of skipping it.
            --i;
            // Clock readings with no release among them are just a look at the time.
            if (!released || readings.empty()) continue;
            // Finds the first reading that differs from the opening one, where the counting
            // starts. Readings 100, 100, 105 up to 155 give 155 - 105 = 50, a "pause 9".
            size_t edge = 1;
            while (edge + 1 < readings.size() && readings[edge] == readings[0]) ++edge;
            out.push_back(PauseName(readings.back() - readings[std::min(edge, readings.size() - 1)]));
            continue;
        }
        // Extended errors and console lines come before the file name test, so they show up
        // whichever file is traced.
        if (c.op == Op::Interrupt && c.vector == 0x21 && c.in.ah == 0x59) {
            out.push_back("extended error " + std::to_string(c.out.ax));
            continue;
        }
        if (c.op == Op::Console) {
            if (c.text == "start") continue;
            if (c.text == "clear") {
                if (detail.clears) out.push_back("clear");
                continue;
            }
            out.push_back("say " + c.text);
            continue;
        }
        // Matches any part of the path, directories included.
        if (c.path.find(file) == std::string::npos) continue;
        const std::string h = c.handle >= 0 ? handle(c.handle) : "";
        const std::string err = c.result ? " = err " + std::to_string(c.result) : "";
        switch (c.op) {
        case Op::Open:
            out.push_back("open " + BaseName(c.path) + (detail.modes ? " " + std::to_string(c.mode) : "") +
                          (c.result ? err : " -> " + h));
            break;
        case Op::Seek: out.push_back("seek " + h + " " + std::to_string(c.position) + err); break;
        case Op::Read:
        case Op::Write:
            // Bytes asked for, then bytes done: a short read shows as 256/100.
            out.push_back(std::string(c.op == Op::Read ? "read " : "write ") + h + " " + std::to_string(c.count) +
                          (c.result ? err : "/" + std::to_string(c.done)));
            break;
        case Op::Size: out.push_back("size " + h + " = " + std::to_string(c.done)); break;
        case Op::Close: out.push_back("close " + h + err); break;
        case Op::Commit: out.push_back("commit " + h + err); break;
        case Op::Delete: out.push_back("delete " + BaseName(c.path) + err); break;
        default: break;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> FileCalls(const std::string& file) { return Steps(file, {false, false, false}); }

std::vector<std::string> Trace(const std::string& file) { return Steps(file, {true, true, true}); }
