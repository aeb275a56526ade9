// quillbench: the host-side figures of `make bench`, on the simulated PC,
// built with -O2 and without sanitizers. Each command prints one fact a
// line, for tests/bench/bench.py to put in the table.
//
//   quillbench checks         the multitasker checks of the door's table, in order
//   quillbench calls          the call log of one unhindered BEGIN and END
//   quillbench endscale ROUNDS  END against USER.SL2 of 1, 1,000, 100,000 records
//   quillbench pause          every delay method on the simulated clock
//   quillbench mkbbs DIR [DATA_PATH]  the sample BBS for the DOSBox runs
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_sample.h"
#include "platform/host/simulated_pc.h"
#include "timing/timing.h"

namespace {

using bbssample::Image;
using simpc::Op;
using simpc::Sim;

[[noreturn]] void Fail(const std::string& why) {
    fprintf(stderr, "quillbench: %s\n", why.c_str());
    exit(1);
}

void Write(const std::string& path, const Image& image) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string error;
    if (!bbssample::WriteImage(path, image, &error)) Fail(error);
}

// A node with CONFIG.SL2 in NODE/ (the DOS current directory) and the
// record files in BBS/DATA/ (C:\BBS\DATA\), caller on record `caller`.
struct Bbs {
    std::string root;
    bbssample::RecordFileFields users;

    Bbs(int32_t records, int32_t caller) {
        char pattern[] = "/tmp/quillbench-XXXXXX";
        if (!mkdtemp(pattern)) Fail("no temporary directory");
        root = pattern;
        bbssample::ConfigFields config = bbssample::SampleConfig();
        config.userRecord = caller;
        Write(root + "/NODE/CONFIG.SL2", bbssample::MakeConfig(config));
        users.records = records;
        users.timeWords = {{caller, 22}};
        Write(UserPath(), bbssample::MakeRecordFile(users));
        Write(root + "/BBS/DATA/ALIAS.SL2", bbssample::MakeRecordFile(bbssample::SampleAliases()));
        WriteStartTime();
    }
    ~Bbs() { std::filesystem::remove_all(root); }

    std::string UserPath() const { return root + "/BBS/DATA/USER.SL2"; }
    void WriteStartTime() const {
        const char text[] = "10\r\n0\r\n";
        Write(root + "/NODE/QUIL3.DAT", Image(text, text + strlen(text)));
    }

    // A fresh machine on this BBS, the clock at 10:15 unless told.
    void Prepare(const std::vector<std::string>& args, int hour = 10, int minute = 15) const {
        simpc::Reset();
        Sim().root = root;
        Sim().cwd = root + "/NODE";
        Sim().SetTime(hour, minute);
        Sim().args = args;
    }
};

std::string BaseName(const std::string& path) {
    size_t at = path.find_last_of("\\/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// One call as a line: what kind of call, on which file, with which values.
std::string Describe(const simpc::Call& c) {
    char line[200];
    switch (c.op) {
    case Op::Interrupt:
        snprintf(line, sizeof line, "int %02X AX=%04X", c.vector, c.in.ax);
        break;
    case Op::BiosData:
        snprintf(line, sizeof line, "biosdata %04X", static_cast<unsigned>(c.position));
        break;
    case Op::Console:
        snprintf(line, sizeof line, "console %s", c.text.c_str());
        break;
    case Op::Seek:
        snprintf(line, sizeof line, "seek %s %lld", BaseName(c.path).c_str(), static_cast<long long>(c.position));
        break;
    case Op::Read:
    case Op::Write:
        snprintf(line, sizeof line, "%s %s %u", simpc::OpName(c.op), BaseName(c.path).c_str(), c.count);
        break;
    case Op::Open:
    case Op::FindFirst:
        snprintf(line, sizeof line, "%s %s %u", simpc::OpName(c.op), BaseName(c.path).c_str(), c.mode);
        break;
    default:
        snprintf(line, sizeof line, "%s %s", simpc::OpName(c.op), BaseName(c.path).c_str());
        break;
    }
    return line;
}

void PrintLog(const char* road) {
    for (const simpc::Call& c : Sim().log) printf("call %s %s result=%u\n", road, Describe(c).c_str(), c.result);
}

// The calls of timing/timing.h's table, as Describe names them.
int Checks() {
    for (const MultitaskerCheck& check : kMultitaskerChecks)
        printf("check int %02X AX=%04X kind=%u\n", check.vector, check.ax, check.kind);
    return 0;
}

int Calls() {
    Bbs bbs(4, 2);
    // The node's first BEGIN, as in the DOSBox session: no start-time file yet.
    std::filesystem::remove(bbs.root + "/NODE/QUIL3.DAT");
    bbs.Prepare({"BEGIN"});
    int code = simpc::Run();
    printf("exit BEGIN %d\n", code);
    PrintLog("BEGIN");
    bbs.Prepare({"END"}, 10, 30);
    code = simpc::Run();
    printf("exit END %d\n", code);
    PrintLog("END");
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Micros(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// END on USER.SL2 of 1, 1,000 and 100,000 records, the caller on the last
// one, run in turns so that the machine's moods fall on all three alike.
int EndScale(int rounds) {
    const int32_t sizes[] = {1, 1000, 100000};
    std::vector<Bbs*> bbses;
    for (int32_t n : sizes) bbses.push_back(new Bbs(n, n));
    std::vector<std::vector<double>> times(3);
    std::vector<size_t> calls(3);
    for (int round = -rounds / 10; round < rounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            bbses[i]->Prepare({"END"});
            bbses[i]->WriteStartTime();  // END uses the start time up
            auto t0 = std::chrono::steady_clock::now();
            int code = simpc::Run();
            auto t1 = std::chrono::steady_clock::now();
            if (code != 0) Fail("END ended with " + std::to_string(code));
            calls[i] = Sim().log.size();
            if (round >= 0) times[i].push_back(Micros(t0, t1));
        }
    }
    for (int i = 0; i < 3; ++i) {
        struct stat st;
        stat(bbses[i]->UserPath().c_str(), &st);
        std::vector<double>& t = times[i];
        std::sort(t.begin(), t.end());
        printf("endscale records=%d bytes=%lld calls=%zu median_us=%.2f p10_us=%.2f p90_us=%.2f runs=%zu\n",
               sizes[i], static_cast<long long>(st.st_size), calls[i], Median(t), t[t.size() / 10],
               t[t.size() * 9 / 10], t.size());
        delete bbses[i];
    }
    return 0;
}

bool IsRelease(const simpc::Call& c) {
    return c.op == Op::Interrupt &&
           ((c.vector == 0x2F && c.in.ax == 0x1680) || c.vector == 0x28 || c.vector == 0x15 ||
            (c.vector == 0x21 && c.in.ax == 0xEE01));
}

bool IsClockReading(const simpc::Call& c, uint8_t method) {
    switch (method) {
    case DelayBiosService: return c.op == Op::Interrupt && c.vector == 0x1A && c.in.ah == 0x00;
    case DelayDosTime: return c.op == Op::Interrupt && c.vector == 0x21 && c.in.ah == 0x2C;
    case DelayBiosTicks: return c.op == Op::BiosData && c.position == 0x6C;
    default: return false;
    }
}

// Every delay method on the simulated clock, as the door sets it up under
// plain DOS (the multiplex release unsupported, so INT 28h): how many
// clock readings and releases each pause makes. A release that is the
// INT 28h right after an unanswered multiplex release belongs to the same
// pass.
int PauseFigures() {
    const int16_t units[] = {9, 4, 1};
    for (uint8_t method = 0; method <= 3; ++method) {
        for (int16_t u : units) {
            simpc::Reset();
            Sim().SetTime(10, 0, 0, 0);
            Sim().micros += 20000;  // a call in the middle of a tick
            DetectMultitasker();
            DelayMethod = method;
            Sim().log.clear();
            uint32_t before = Sim().Ticks();
            Pause(u);
            uint32_t after = Sim().Ticks();
            int readings = 0, edgeReadings = 0, releases = 0, passes = 0;
            bool released = false;
            const std::vector<simpc::Call>& log = Sim().log;
            for (size_t i = 0; i < log.size(); ++i) {
                const simpc::Call& c = log[i];
                if (IsRelease(c)) {
                    bool sameRelease = c.vector == 0x28 && i > 0 && log[i - 1].op == Op::Interrupt &&
                                       log[i - 1].vector == 0x2F && log[i - 1].in.ax == 0x1680;
                    if (!sameRelease) ++releases;
                    released = true;
                } else if (IsClockReading(c, method)) {
                    ++readings;
                    if (released) ++passes;
                    else ++edgeReadings;
                }
            }
            printf("pause method=%u units=%d ticks=%u readings=%d edge_readings=%d passes=%d releases=%d\n", method, u,
                   after - before, readings, edgeReadings, passes, releases);
        }
    }
    return 0;
}

// The sample BBS for DOSBox: DIR\NODE\CONFIG.SL2 (node 3, caller on
// record 2, data in dataPath, C:\BBS\DATA\ unless given), and
// DIR\BBS\DATA\USER.SL2 and ALIAS.SL2.
int MakeBbs(const std::string& dir, const char* dataPath) {
    bbssample::ConfigFields config = bbssample::SampleConfig();
    if (dataPath) config.dataPath = dataPath;
    Write(dir + "/NODE/CONFIG.SL2", bbssample::MakeConfig(config));
    bbssample::RecordFileFields users = bbssample::SampleUsers();
    users.timeWords = {{2, 22}};
    Write(dir + "/BBS/DATA/USER.SL2", bbssample::MakeRecordFile(users));
    Write(dir + "/BBS/DATA/ALIAS.SL2", bbssample::MakeRecordFile(bbssample::SampleAliases()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    int count = argc > 2 ? atoi(argv[2]) : 0;
    if (command == "checks") return Checks();
    if (command == "calls") return Calls();
    if (command == "endscale") return EndScale(count > 0 ? count : 2000);
    if (command == "pause") return PauseFigures();
    if (command == "mkbbs" && argc > 2) return MakeBbs(argv[2], argc > 3 ? argv[3] : nullptr);
    fprintf(stderr, "usage: quillbench checks | calls | endscale [ROUNDS] | pause | "
                    "mkbbs DIR [DATA_PATH]\n");
    return 2;
}
