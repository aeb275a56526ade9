// END on BBS files and start-time files that a damaged disk, a careless
// sysop or another program could leave behind: sizes, versions, paths,
// node and record numbers, record-file headers and start times at and
// beyond their limits. Each one has one clear ending, and the BBS files
// are either left as they were or credited exactly.
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "door_fixture.h"
#include "door/start_file.h"
#include "start_file_text.h"

namespace {

constexpr const char* kMismatch = kVersionMismatchText;
constexpr const char* kNoConfig = kConfigMissingText;
constexpr const char* kAskForBegin = kBeginFirstText;
constexpr const char* kSeekRefused = "READ Error 25 on file C:\\BBS\\DATA\\USER.SL2";
constexpr const char* kPastTheEnd = "READ Error 100 on file C:\\BBS\\DATA\\USER.SL2";
constexpr const char* kRuntime106 = "Runtime error 106 at ";
constexpr int kUnchanged = -1;

// A sample BBS as one row lays it out: the fields of the three files and
// where each file lies below the root of drive C:.
struct Bbs {
    bbssample::ConfigFields config;
    bbssample::RecordFileFields users, aliases;
    std::string configFile = kConfigPath, userFile = kUserPath, aliasFile = kAliasPath;
    std::string startFile = "NODE/QUIL3.DAT";
    std::string startTime = "10\r\n50\r\n";  // END runs at 11:05: 15 minutes
    std::map<std::string, std::string> env;
};

struct Row {
    const char* what;
    std::function<void(Bbs&)> arrange;
    int exitCode;
    // The line the sysop sees after the banner (nullptr: the banner
    // alone); a runtime error is looked for on standard output.
    const char* line;
    int attr;  // of that line; -1: not checked
    int configMinutes, userMinutes;  // added to the time words, or kUnchanged
};

std::string Ds(size_t n) { return std::string(n, 'D'); }

// A 45-character data directory: C:\DDD...D\ .
const std::string kLongDataDir = Ds(41);
// A BBS home whose SLBBS value is exactly 60 characters: \DDD...D .
const std::string kSlbbsHome = Ds(59);

const Row kRows[] = {
    // CONFIG.SL2 of the wrong size, whatever it holds.
    {"CONFIG.SL2 of 0 bytes", [](Bbs& b) { b.config.size = 0; }, 1, kMismatch, 0x0D, kUnchanged, kUnchanged},
    {"CONFIG.SL2 of 1 byte", [](Bbs& b) { b.config.size = 1; }, 1, kMismatch, 0x0D, kUnchanged, kUnchanged},
    {"CONFIG.SL2 of 6857 bytes", [](Bbs& b) { b.config.size = 6857; }, 1, kMismatch, 0x0D, kUnchanged, kUnchanged},
    {"CONFIG.SL2 of 6859 bytes", [](Bbs& b) { b.config.size = 6859; }, 1, kMismatch, 0x0D, kUnchanged, kUnchanged},
    {"CONFIG.SL2 of 1 MiB", [](Bbs& b) { b.config.size = 1 << 20; }, 1, kMismatch, 0x0D, kUnchanged, kUnchanged},
    // The version, as a signed word.
    {"version -32768", [](Bbs& b) { b.config.version = -32768; }, 1, kMismatch, 0x0D, kUnchanged, kUnchanged},
    {"version 199", [](Bbs& b) { b.config.version = 199; }, 1, kMismatch, 0x0D, kUnchanged, kUnchanged},
    {"version 200", [](Bbs& b) { b.config.version = 200; }, 0, nullptr, -1, 15, 15},
    {"version 32767", [](Bbs& b) { b.config.version = 32767; }, 0, nullptr, -1, 15, 15},
    // DataPath as stored: at most 45 characters, joined without a backslash.
    {"DataPath length byte 255 over 45 characters",
     [](Bbs& b) {
         b.config.dataPath = "C:\\" + kLongDataDir + "\\";
         b.config.dataPathLength = 255;
         b.userFile = kLongDataDir + "/USER.SL2";
         b.aliasFile = kLongDataDir + "/ALIAS.SL2";
     },
     0, nullptr, -1, 15, 15},
    {"DataPath length byte 0: the current directory",
     [](Bbs& b) {
         b.config.dataPathLength = 0;  // the characters C:\BBS\DATA\ stay behind it
         b.userFile = "NODE/USER.SL2";
         b.aliasFile = "NODE/ALIAS.SL2";
     },
     0, nullptr, -1, 15, 15},
    {"DataPath without its trailing backslash",
     [](Bbs& b) {
         b.config.dataPath = "C:\\BBS\\DATA";
         b.userFile = "BBS/DATAUSER.SL2";
         b.aliasFile = "BBS/DATAALIAS.SL2";
     },
     0, nullptr, -1, 15, 15},
    // Node numbers at the ends of a signed word.
    {"node -32768",
     [](Bbs& b) {
         b.config.node = -32768;
         b.startFile = "NODE/QUIL-32768.DAT";
     },
     0, nullptr, -1, 15, 15},
    {"node 32767",
     [](Bbs& b) {
         b.config.node = 32767;
         b.startFile = "NODE/QUIL32767.DAT";
     },
     0, nullptr, -1, 15, 15},
    // The caller's record number.
    {"user record -1", [](Bbs& b) { b.config.userRecord = -1; }, 2, kSeekRefused, 0x0D, kUnchanged, kUnchanged},
    {"user record 0", [](Bbs& b) { b.config.userRecord = 0; }, 2, kSeekRefused, 0x0D, kUnchanged, kUnchanged},
    {"user record 1", [](Bbs& b) { b.config.userRecord = 1; }, 0, nullptr, -1, 15, 15},
    {"user record 5 of 4", [](Bbs& b) { b.config.userRecord = 5; }, 2, kPastTheEnd, 0x0D, kUnchanged, kUnchanged},
    {"user record 2147483647", [](Bbs& b) { b.config.userRecord = 2147483647; }, 2, kSeekRefused, 0x0D, kUnchanged,
     kUnchanged},
    // USER.SL2's header: the record size (at most 256 bytes move)...
    {"record size 0", [](Bbs& b) { b.users.recordSize = 0; }, 0, nullptr, -1, 15, kUnchanged},
    {"record size 1", [](Bbs& b) { b.users.recordSize = 1; }, 0, nullptr, -1, 15, kUnchanged},
    {"record size 255", [](Bbs& b) { b.users.recordSize = 255; }, 0, nullptr, -1, 15, 15},
    {"record size 256", [](Bbs& b) { b.users.recordSize = 256; }, 0, nullptr, -1, 15, 15},
    {"record size 257", [](Bbs& b) { b.users.recordSize = 257; }, 0, nullptr, -1, 15, 15},
    {"record size 65535", [](Bbs& b) { b.users.recordSize = 65535; }, 0, nullptr, -1, 15, 15},
    // ...and the position of record 1.
    {"data offset 0", [](Bbs& b) { b.users.dataOffset = 0; }, 2, kSeekRefused, 0x0D, kUnchanged, kUnchanged},
    {"data offset 11", [](Bbs& b) { b.users.dataOffset = 11; }, 2, kSeekRefused, 0x0D, kUnchanged, kUnchanged},
    {"data offset 12", [](Bbs& b) { b.users.dataOffset = 12; }, 0, nullptr, -1, 15, 15},
    {"data offset past the end of the file",
     [](Bbs& b) {
         b.users.dataOffset = 100000;
         b.users.totalSize = 12 + 4 * 256;
     },
     2, kPastTheEnd, 0x0D, kUnchanged, kUnchanged},
    {"data offset -256", [](Bbs& b) { b.users.dataOffset = -256; }, 2, kSeekRefused, 0x0D, kUnchanged, kUnchanged},
    // The start-time file.
    {"start time empty", [](Bbs& b) { b.startTime = ""; }, 0, kAskForBegin, 0x0C, kUnchanged, kUnchanged},
    {"start time after a DOS end-of-file mark", [](Bbs& b) { b.startTime = "\x1a" "10\r\n50\r\n"; }, 0,
     kAskForBegin, 0x0C, kUnchanged, kUnchanged},
    {"start time of the hour only", [](Bbs& b) { b.startTime = "10\r\n"; }, 0, kAskForBegin, 0x0C, kUnchanged,
     kUnchanged},
    {"start time later than the clock", [](Bbs& b) { b.startTime = "11\r\n30\r\n"; }, 0, kClockBehindText, 0x09,
     kUnchanged, kUnchanged},
    {"start time 25/70", [](Bbs& b) { b.startTime = "25/70"; }, 106, kRuntime106, -1, kUnchanged, kUnchanged},
    {"start time -1", [](Bbs& b) { b.startTime = "-1"; }, 0, kAskForBegin, 0x0C, kUnchanged, kUnchanged},
    {"start time 99999", [](Bbs& b) { b.startTime = "99999"; }, 0, kAskForBegin, 0x0C, kUnchanged, kUnchanged},
    {"start time of binary bytes", [](Bbs& b) { b.startTime = std::string("\x01\xfe\xff\x80\x00\x7f", 6); }, 106,
     kRuntime106, -1, kUnchanged, kUnchanged},
    {"start time of 64 KiB of digits", [](Bbs& b) { b.startTime = std::string(65536, '7'); }, 0, kAskForBegin, 0x0C,
     kUnchanged, kUnchanged},
    // A year of more digits than 32 bits hold wraps (to no date of today).
    {"start date of 11 digits", [](Bbs& b) { b.startTime = "10\r\n50\r\n99999999999-12-22\r\n"; }, 0,
     kStaleStartText, 0x09, kUnchanged, kUnchanged},
    // A grant line whose check holds but whose figures END never writes:
    // it is no grant (read as empty), and the start time is granted once.
    {"grant line of figures out of range",
     [](Bbs& b) {
         const std::string start = startfile::StartLines(10, 50, "");
         const std::string most = "9999999";  // short enough a line to be read whole
         b.startTime = start +
                       startfile::Checked(start, "grant " + most + " record 2 config " + most + ">" + most + " user " +
                                                     most + ">" + most + " log " + most) +
                       "\r\n\r\n";
     },
     0, nullptr, -1, 15, 15},
    // SLBBS naming the BBS home in up to 60 characters; a longer one is
    // not used (cut, it could name another node's home).
    {"SLBBS of 0 characters",
     [](Bbs& b) {
         b.configFile = kSlbbsHome + "/CONFIG.SL2";
         b.env["SLBBS"] = "";
     },
     0, kNoConfig, 0x8C, kUnchanged, kUnchanged},
    {"SLBBS of 60 characters",
     [](Bbs& b) {
         b.configFile = kSlbbsHome + "/CONFIG.SL2";
         b.env["SLBBS"] = "\\" + kSlbbsHome;
     },
     0, nullptr, -1, 15, 15},
    {"SLBBS of 61 characters",
     [](Bbs& b) {
         b.configFile = kSlbbsHome + "/CONFIG.SL2";
         b.env["SLBBS"] = "\\" + kSlbbsHome + "Z";
     },
     0, kNoConfig, 0x8C, kUnchanged, kUnchanged},
    {"SLBBS of 300 characters",
     [](Bbs& b) {
         b.configFile = kSlbbsHome + "/CONFIG.SL2";
         b.env["SLBBS"] = "\\" + kSlbbsHome + std::string(240, 'Z');
     },
     0, kNoConfig, 0x8C, kUnchanged, kUnchanged},
};

class HostileInputTest : public DoorTest {
protected:
    Bbs Sample() const {
        Bbs b;
        b.config = config;
        b.users = users;
        b.aliases = aliases;
        return b;
    }

    // Lays the row's BBS out on a fresh machine, with the sample USER.SL2
    // and ALIAS.SL2 in C:\BBS\DATA\ wherever the row's own files lie.
    void LayOut(const Bbs& b) {
        simpc::Reset();
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ + "/NODE");
        Sim().root = root_;
        Sim().cwd = root_ + "/NODE";
        Sim().env = b.env;
        Sim().hangLimitMicros = 10ull * 60 * 1000000;
        Sim().callLimit = 500000;
        Sim().SetTime(11, 5);
        WriteFile(kUserPath, bbssample::MakeRecordFile(users));
        WriteFile(kAliasPath, bbssample::MakeRecordFile(aliases));
        WriteFile(b.configFile, bbssample::MakeConfig(b.config));
        WriteFile(b.userFile, bbssample::MakeRecordFile(b.users));
        WriteFile(b.aliasFile, bbssample::MakeRecordFile(b.aliases));
        WriteText(b.startFile, b.startTime);
    }

    std::vector<std::string> Everything(const Bbs& b) const {
        return {b.configFile, b.userFile, b.aliasFile, b.startFile, kUserPath, kAliasPath};
    }

    // What broke in the row's ending, or "".
    std::string Check(const Row& row, const Bbs& b, const std::map<std::string, Image>& before) {
        std::ostringstream broke;
        const simpc::Machine& m = Sim();
        if (m.hung) broke << "\n  hung";
        if (m.exitCode != row.exitCode) broke << "\n  exit code " << m.exitCode << ", expected " << row.exitCode;
        std::vector<std::string> lines = Lines();
        if (lines.empty() || lines[0] != kBanner) broke << "\n  no banner";
        if (!row.line) {
            if (lines.size() != 1) broke << "\n  more than the banner: \"" << lines.back() << "\"";
            if (!m.stdoutText.empty()) broke << "\n  stdout \"" << m.stdoutText << "\"";
        } else if (std::string(row.line).rfind("Runtime error", 0) == 0) {
            if (m.stdoutText.rfind(row.line, 0) != 0) broke << "\n  stdout \"" << m.stdoutText << "\"";
            if (lines.size() != 1) broke << "\n  more than the banner: \"" << lines.back() << "\"";
        } else if (lines.size() < 2 || lines[1] != row.line) {
            broke << "\n  line 2 is \"" << (lines.size() < 2 ? "" : lines[1]) << "\", expected \"" << row.line
                  << "\"";
        } else if (row.attr >= 0 && m.lines[1].attr != row.attr) {
            broke << "\n  line 2 in colour " << int(m.lines[1].attr) << ", expected " << row.attr;
        }
        for (const std::string& left : m.handlesLeftOpen)
            if (left.find("USER.SL2") != std::string::npos || left.find("ALIAS.SL2") != std::string::npos)
                broke << "\n  " << left << " left open for DOS to close";

        for (const std::string& path : Everything(b)) {
            Image after = ReadFile(path);
            const Image& was = before.at(path);
            if (path == b.configFile)
                broke << Credited(path, bbssample::CompareConfigTimeWord(was, after), was == after, row.configMinutes);
            else if (path == b.userFile)
                broke << Credited(path, bbssample::CompareUserTimeWord(was, after, b.config.userRecord),
                                  was == after, row.userMinutes);
            else if (path == b.startFile && row.configMinutes != kUnchanged)
                broke << UsedUp(path, was, after);
            else if (after != was)
                broke << "\n  " << path << " changed";
        }
        return broke.str();
    }

    // A grant rewrites the start-time file in place with the grant and the
    // used mark; nothing else may change it.
    static std::string UsedUp(const std::string& path, const Image& was, const Image& after) {
        std::string text(after.begin(), after.end());
        if (after.size() < was.size() || after.size() < kStartFileSize || text.find("\r\ngrant ") == std::string::npos ||
            text.find("\r\nused ") == std::string::npos)
            return "\n  " + path + " not used up by the grant: \"" + text + "\"";
        return "";
    }

    static std::string Credited(const std::string& path, const bbssample::WordChange& change, bool same,
                                int minutes) {
        std::ostringstream broke;
        if (minutes == kUnchanged) {
            if (!same) broke << "\n  " << path << " changed: " << (change.onlyThatWord ? "its time word" : change.why);
        } else if (!change.onlyThatWord) {
            broke << "\n  " << path << ": " << change.why;
        } else if (change.added != minutes) {
            broke << "\n  " << path << " credited " << change.added << " minutes, expected " << minutes;
        }
        return broke.str();
    }
};

TEST_F(HostileInputTest, EachDamagedInputHasOneEnding) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        Bbs b = Sample();
        row.arrange(b);
        LayOut(b);
        std::map<std::string, Image> before;
        for (const std::string& path : Everything(b)) before[path] = ReadFile(path);
        RunDoor({"END"});
        std::string broke = Check(row, b, before);
        EXPECT_EQ(broke, "") << row.what;
    }
}

// Start-time files of random bytes: a runtime error 106, a refusal or a
// grant of the minutes the bytes happen to spell, never anything else.
TEST_F(HostileInputTest, RandomStartTimeNeverCrashes) {
    for (uint32_t seed = 1; seed <= 48; ++seed) {
        SCOPED_TRACE(seed);
        Bbs b = Sample();
        size_t length = 1 + bbssample::PatternByte(seed, 100000) % 24;
        // Bytes a start time is made of, and some it never holds.
        static const char kAlphabet[] = "0123456789012345  \t\r\n\r\n+-\x1a\x00\xff\x80" "A/.";
        b.startTime.clear();
        for (size_t i = 0; i < length; ++i)
            b.startTime += kAlphabet[bbssample::PatternByte(seed, i) % (sizeof kAlphabet - 1)];
        LayOut(b);
        Image config = ReadFile(kConfigPath), user = ReadFile(kUserPath);
        int code = RunDoor({"END"});
        EXPECT_FALSE(Sim().hung);
        EXPECT_TRUE(code == 0 || code == kIoInvalidNumber) << code;
        bbssample::WordChange c = bbssample::CompareConfigTimeWord(config, ReadFile(kConfigPath));
        bbssample::WordChange u = bbssample::CompareUserTimeWord(user, ReadFile(kUserPath), 2);
        EXPECT_TRUE(c.onlyThatWord) << c.why;
        EXPECT_TRUE(u.onlyThatWord) << u.why;
        EXPECT_EQ(c.added, u.added) << "both records get the same minutes";
        EXPECT_LT(c.added, 1440);
        if (code != 0) {
            EXPECT_FALSE(c.wordChanged);
        }
    }
}

}  // namespace

namespace {

// Two nodes whose home directories differ only in their last character:
// node 10's SLBBS, 61 characters long, cut to its first 60 names node 1's
// directory. BEGIN and END on node 10 must never read nor credit node 1's
// CONFIG.SL2, whose caller is on line at the same moment.
class SlbbsCutTest : public DoorTest {};

TEST_F(SlbbsCutTest, SlbbsCutShortNeverNamesAnotherNodesConfig) {
    const std::string parent = std::string(53, 'D');
    const std::string node10 = "\\" + parent + "\\NODE10";
    ASSERT_EQ(node10.size(), 61u);
    bbssample::ConfigFields ten = config, one = config;
    ten.node = 10;
    ten.userRecord = 3;
    one.node = 1;
    one.userRecord = 1;
    WriteFile(parent + "/NODE10/CONFIG.SL2", bbssample::MakeConfig(ten));
    WriteFile(parent + "/NODE1/CONFIG.SL2", bbssample::MakeConfig(one));
    WriteFile(kUserPath, bbssample::MakeRecordFile(users));
    WriteFile(kAliasPath, bbssample::MakeRecordFile(aliases));
    std::filesystem::create_directories(HostPath("WORK"));
    Sim().cwd = HostPath("WORK");
    Sim().env["SLBBS"] = node10;
    const Image nodeOneBefore = ReadFile(parent + "/NODE1/CONFIG.SL2");
    const Image usersBefore = ReadFile(kUserPath);

    Sim().SetTime(10, 50);
    RunDoor({"BEGIN"});
    Sim().SetTime(11, 5);
    RunDoor({"END"});

    const Image nodeOneAfter = ReadFile(parent + "/NODE1/CONFIG.SL2");
    EXPECT_EQ(bbssample::GetU16(nodeOneAfter, kConfigTimeWord), bbssample::GetU16(nodeOneBefore, kConfigTimeWord))
        << "node 1's caller credited by node 10";
    EXPECT_TRUE(nodeOneAfter == nodeOneBefore) << "node 1's CONFIG.SL2 written by node 10";
    EXPECT_EQ(bbssample::ReadTimeWord(ReadFile(kUserPath), 1), bbssample::ReadTimeWord(usersBefore, 1))
        << "node 1's caller's record credited by node 10";
    EXPECT_FALSE(Exists("WORK/QUIL1.DAT")) << "node 10 wrote node 1's start-time file";
}

}  // namespace
