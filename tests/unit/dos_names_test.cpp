// DOS names on the host: the cases of tests/dos_names.table, which every
// DOS machine runs too (tests/e2e/test_dos_names.py), on the simulated PC
// and on the native binary. Lower-case names, a drive without a
// backslash, another drive, every reserved device name with and without
// an extension and in a directory: the exit code, the BBS files, where the
// log line went and the screen, as on DOS.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bbs_sample.h"
#include "platform/host/simulated_pc.h"
#include "platform/messages.h"

// Runs the door once for each case of the names table, first inside the simulated PC and then as a
// spawned native program, and holds exit code, screen and files against the row. ReadTable makes a
// NameCase of a row, and Lay builds that row's own directory under a temporary root that stands
// for drive C:. FilesBelow must be called after Lay and again after the run: Expected edits the
// first snapshot by what the row says changes, and ExpectFiles compares the result with the
// second, so a stray or missing file fails too.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using bbssample::Image;

// --- The table ---------------------------------------------------------------

struct NameCase {
    std::string variable, value;  // data, QUILLOG or SLBBS
    std::string keyword;
    int exitCode = 0;
    bool credited = false;
    std::string device;  // the device the log names, or empty
    std::string log;     // the file the log line lands in (where no device takes it), or empty
    std::vector<std::string> screen;
    std::string Name() const { return variable + "=" + value + " " + keyword; }
};

// Strips spaces and tabs only; a CR stays. Text of nothing but blanks needs its own return,
// because substr from npos would throw.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only '|' keeps empty parts, so that a blank table column does not shift those after it: "a||b"
// gives "a", "", "b". With any other separator a run of them counts as one. getline yields no part
// after a final bar, so "a|b|" is two parts.
std::vector<std::string> Split(const std::string& text, char bar) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, bar);)
        if (!Trimmed(part).empty() || bar == '|') parts.push_back(Trimmed(part));
    return parts;
}

// Columns are variable=value, keyword, exit code, "credited" or another word, where the log line
// goes, then one column per screen line. EXPECT is used since ASSERT cannot return from a function
// with a result; a table that does not open comes back empty, and SetUp stops on that.
std::vector<NameCase> ReadTable() {
    std::ifstream in(QUILLMARK_DOS_NAMES_TABLE);
    EXPECT_TRUE(in) << QUILLMARK_DOS_NAMES_TABLE;
    std::vector<NameCase> cases;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        // The machines with fewer devices are DOS machines; the host has every one.
        if (line.empty() || line[0] == '#' || line.rfind("devices ", 0) == 0) continue;
        std::vector<std::string> columns = Split(line, '|');
        EXPECT_GE(columns.size(), 5u) << line;
        if (columns.size() < 5) continue;
        NameCase c;
        // The first equals sign divides the column, so a value may hold further ones.
        size_t equals = columns[0].find('=');
        c.variable = columns[0].substr(0, equals);
        c.value = columns[0].substr(equals + 1);
        c.keyword = columns[1];
        c.exitCode = std::stoi(columns[2]);
        c.credited = columns[3] == "credited";
        // The column reads "device NAME", "-" or a file name below the node's directory. For the
        // first two, log stays empty, and Expected then allows no new file at all: a log line that
        // lands in a file named like the device fails the test.
        std::vector<std::string> log = Split(columns[4], ' ');
        if (log[0] == "device") {
            c.device = log[1];
        } else if (log[0] != "-") {
            c.log = log[0];
        }
        c.screen.assign(columns.begin() + 5, columns.end());
        cases.push_back(c);
    }
    return cases;
}

// --- One node's directory, as the end-to-end tests lay it --------------------

std::string DosDir(size_t n) {
    char name[16];
    snprintf(name, sizeof name, "C:\\S%02zu", n);
    return name;
}

// The cast to unsigned char matters: tolower is undefined for a negative char.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again and the loop ends. The searched text must not be empty.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The defaults are the simulated run's times: in since 10:50, now 11:05, which makes the 15
// minutes of kMinutes. The native test sets both from the host's clock.
struct Clock {
    std::string start = "10 50";
    std::string now = "11:05:00";
};

std::string Filled(const std::string& text, const std::string& dosDir, const Clock& clock) {
    std::string out = Replaced(text, "{DIR}", dosDir);
    out = Replaced(out, "{dir}", Lower(dosDir));
    // The last two characters of the directory are the row number, C:\S07 giving 07, which holds
    // for rows 1 to 99.
    out = Replaced(out, "{n}", dosDir.substr(dosDir.size() - 2));
    out = Replaced(out, "{banner}", kBannerText);
    out = Replaced(out, "{start}", clock.start);
    return Replaced(out, "{now}", clock.now);
}

using Files = std::map<std::string, Image>;  // by DOS name below the node's directory

// Keys take backslashes, DATA\USER.SL2, to match the names that Expected and the table's log
// column use.
Files FilesBelow(const std::string& directory) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        std::string name = Replaced(fs::relative(entry.path(), directory).string(), "/", "\\");
        bbssample::ReadImage(entry.path().string(), &files[name]);
    }
    return files;
}

// A failed ASSERT here returns from Put alone; the caller carries on with the test marked as
// failed.
void Put(const std::string& path, const Image& image) {
    fs::create_directories(fs::path(path).parent_path());
    std::string error;
    ASSERT_TRUE(bbssample::WriteImage(path, image, &error)) << error;
}

void AddMinutes(Image& image, size_t position, uint16_t minutes) {
    bbssample::PutU16(image, position, static_cast<uint16_t>(*bbssample::GetU16(image, position) + minutes));
}

// The middle one of three records, so that minutes credited to a neighbour on either side show up
// as a changed file.
constexpr int32_t kCaller = 2;
// Expected spells out the grant text with these figures: 60 + 15 = 75 and 220 + 15 = 235. A change
// here, or to the time words in Lay, needs that text changed as well.
constexpr uint16_t kMinutes = 15;

class DosNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/quillmark-names-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        cases_ = ReadTable();
        // With no cases both tests would loop zero times and pass.
        ASSERT_FALSE(cases_.empty());
    }
    void TearDown() override {
        simpc::Reset();
        fs::remove_all(root_);
    }

    // Dropping the three characters of "C:\" turns C:\S07 into S07 below the root.
    std::string NodeDir(size_t n) const { return root_ + "/" + DosDir(n).substr(3); }
    // An SLBBS case keeps CONFIG.SL2 out of the directory the door starts in, so only the
    // variable's value can lead to it.
    std::string ConfigName(const NameCase& c) const { return c.variable == "SLBBS" ? "HOME\\CONFIG.SL2" : "CONFIG.SL2"; }

    // The sample node of the case: node 3, the caller on record 2 of three.
    void Lay(const NameCase& c, size_t n, const std::string& start) {
        // The native test may lay the same row several times; a log line, credited words or a used
        // start file left from an earlier try would spoil the next.
        fs::remove_all(NodeDir(n));
        bbssample::ConfigFields config;
        config.node = 3;
        config.userRecord = kCaller;
        config.timeWord = 60;
        // A "data" row tests its name through this field; the other rows pass theirs in the
        // environment and get the plain DATA directory here.
        config.dataPath = c.variable == "data" ? Filled(c.value, DosDir(n), {}) : DosDir(n) + "\\DATA\\";
        bbssample::RecordFileFields users;
        users.records = 3;
        users.timeWords = {{1, 110}, {2, 220}, {3, 330}};
        bbssample::RecordFileFields aliases;
        aliases.records = 2;
        aliases.seed = 2;
        std::string dir = NodeDir(n) + "/";
        Put(dir + Replaced(ConfigName(c), "\\", "/"), bbssample::MakeConfig(config));
        Put(dir + "DATA/USER.SL2", bbssample::MakeRecordFile(users));
        Put(dir + "DATA/ALIAS.SL2", bbssample::MakeRecordFile(aliases));
        Put(dir + "QUIL3.DAT", Image(start.begin(), start.end()));
    }

    // The files the case leaves, by the table, on a host where every
    // reserved name is a device.
    Files Expected(const NameCase& c, Files before, const Files& after) const {
        // The snapshot came by value, so it can be edited into the expected state. Without a
        // credit nothing here is touched, and both time words and the start file must then be byte
        // for byte as laid.
        if (c.credited) {
            AddMinutes(before[ConfigName(c)], kConfigTimeWord, kMinutes);
            Image& users = before["DATA\\USER.SL2"];
            AddMinutes(users, bbssample::RecordPosition(*bbssample::ReadGeometry(users), kCaller) + kUserTimeWord,
                       kMinutes);
            // END used the start time up: its grant and the mark in the file.
            auto start = after.find("QUIL3.DAT");
            EXPECT_NE(start, after.end());
            if (start != after.end()) {
                std::string text(start->second.begin(), start->second.end());
                EXPECT_NE(text.find("\r\ngrant 15 record 2 config 60>75 user 220>235 log "), std::string::npos) << text;
                EXPECT_NE(text.find("\r\nused "), std::string::npos) << text;
                // The start file is checked for its grant and used mark only, then its actual
                // bytes are adopted so that ExpectFiles does not compare the rest.
                before["QUIL3.DAT"] = start->second;
            }
        }
        if (!c.log.empty()) {
            auto made = after.find(c.log);
            EXPECT_NE(made, after.end()) << "the log line lands in " << c.log;
            if (made != after.end()) {
                std::string line(made->second.begin(), made->second.end());
                EXPECT_NE(line.find(" node 3 END "), std::string::npos) << line;
                EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << "one line, its CRLF last: " << line;
                before[c.log] = made->second;
            }
        }
        return before;
    }

    // Both maps are sorted by name, so the two lists match exactly when the same files exist.
    // Contents are compared with a plain ==, which keeps whole binary images out of a failure
    // message.
    static void ExpectFiles(const Files& after, const Files& expected) {
        std::vector<std::string> names, expectedNames;
        for (const auto& [name, bytes] : after) names.push_back(name);
        for (const auto& [name, bytes] : expected) expectedNames.push_back(name);
        EXPECT_EQ(names, expectedNames);
        for (const auto& [name, bytes] : expected)
            if (after.count(name)) {
                EXPECT_TRUE(after.at(name) == bytes) << name;
            }
    }

    std::string root_;
    std::vector<NameCase> cases_;
};

TEST_F(DosNamesTest, TheSimulatedPcReadsEachNameAsDos) {
    for (size_t n = 1; n <= cases_.size(); ++n) {
        const NameCase& c = cases_[n - 1];
        SCOPED_TRACE(c.Name());
        Lay(c, n, "10\r\n50\r\n");
        Files before = FilesBelow(NodeDir(n));
        // Has to precede the settings below: a variable set for one row is not erased here, so the
        // next row relies on Reset to drop it.
        simpc::Reset();
        simpc::Sim().root = root_;
        simpc::Sim().cwd = NodeDir(n);
        simpc::Sim().SetTime(11, 5);
        simpc::Sim().args = {c.keyword};
        if (c.variable != "data") simpc::Sim().env[c.variable] = Filled(c.value, DosDir(n), {});
        EXPECT_EQ(simpc::Run(), c.exitCode);
        std::vector<std::string> screen;
        for (const std::string& line : c.screen) screen.push_back(Filled(line, DosDir(n), {}));
        EXPECT_EQ(simpc::Sim().ScreenText(), screen);
        Files after = FilesBelow(NodeDir(n));
        ExpectFiles(after, Expected(c, before, after));
    }
}

// --- The native binary -------------------------------------------------------

struct NativeRun {
    // Stays -1 when the pipe or the spawn fails or a signal ends the program, a value no normal
    // exit can give.
    int exitCode = -1;
    std::vector<std::string> lines;  // standard output, a line each
};

NativeRun RunNative(const std::string& directory, const std::string& root, const NameCase& c,
                    const std::string& value) {
    // The environment is built from nothing, so a QUILLOG or SLBBS set in the tester's shell
    // cannot reach the door. Only the sanitizers' options are carried over.
    std::vector<std::string> env = {"QUILMARK_ROOT=" + root, "PATH=/usr/bin:/bin"};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0 || strncmp(*e, "UBSAN_OPTIONS=", 14) == 0) env.push_back(*e);
    if (c.variable != "data") env.push_back(c.variable + "=" + value);
    // These pointers lead into the strings of env, so nothing may be added to env from here on.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUILLMARK_NATIVE_BINARY, keyword = c.keyword;
    char* argv[] = {program.data(), keyword.data(), nullptr};

    int out[2];
    NativeRun run;
    if (pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The directory changes before the program is started, so a relative path to the binary would
    // be looked up in the node's directory.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the read loop, or read would wait forever
    // for an end of file. After a failed spawn this also makes the loop end at once.
    close(out[1]);
    std::string text;
    char buffer[512];
    // Reads to the end before waitpid: a child that fills the pipe blocks until someone reads, and
    // waiting for it first would hang both.
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Split trims each line and drops blank ones, so neither blank lines nor spaces at a line's
    // ends count in the comparison.
    for (const std::string& line : Split(text, '\n'))
        if (!line.empty()) run.lines.push_back(line);
    return run;
}

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

TEST_F(DosNamesTest, TheNativeBinaryReadsEachNameAsDos) {
    for (size_t n = 1; n <= cases_.size(); ++n) {
        const NameCase& c = cases_[n - 1];
        SCOPED_TRACE(c.Name());
        // On the host's clock: the caller in since a quarter of an hour
        // ago, and the run again should the second turn under it.
        Clock clock;
        Files before;
        NativeRun run;
        // The expected {now} holds only if the run begins and ends within one second. Up to three
        // tries are made, and the last one is judged whatever its timing.
        for (int tries = 0; tries < 3; ++tries) {
            std::tm t0 = LocalNow();
            // Adding a day keeps the remainder from going negative just after midnight: at 00:05,
            // 5 + 1440 - 15 = 1430, which is 23:50.
            int since = (t0.tm_hour * 60 + t0.tm_min + 24 * 60 - kMinutes) % (24 * 60);
            clock.start = std::to_string(since / 60) + " " + std::to_string(since % 60);
            char now[16];
            strftime(now, sizeof now, "%H:%M:%S", &t0);
            clock.now = now;
            // Each try needs fresh files and a fresh snapshot, since the try before may already
            // have credited the minutes and used up the start time.
            Lay(c, n, std::to_string(since / 60) + "\r\n" + std::to_string(since % 60) + "\r\n");
            before = FilesBelow(NodeDir(n));
            run = RunNative(NodeDir(n), root_, c, Filled(c.value, DosDir(n), {}));
            std::tm t1 = LocalNow();
            if (t1.tm_sec == t0.tm_sec && t1.tm_min == t0.tm_min) break;
        }
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Its console keeps every line: the banner stays above a refusal
        // that clears the screen on DOS.
        std::vector<std::string> lines = {kBannerText};
        for (const std::string& line : c.screen)
            if (line != "{banner}") lines.push_back(Filled(line, DosDir(n), clock));
        EXPECT_EQ(run.lines, lines);
        Files after = FilesBelow(NodeDir(n));
        ExpectFiles(after, Expected(c, before, after));
    }
}

}  // namespace
