// BEGIN, the banner and dispatch, and finding CONFIG.SL2.
#include <algorithm>
#include <cstring>

#include "door_fixture.h"
#include "start_file_text.h"

using ::testing::ElementsAre;

namespace {

class BeginTest : public DoorTest {};

TEST_F(BeginTest, WritesTheStartTimeOfTheNode) {
    WriteBbs();
    Image before = ReadFile(kConfigPath);
    Sim().SetTime(9, 5, 30);
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    // The hour and the minute as an older Quillmark wrote them, then the date.
    Image content = ReadFile("NODE/QUIL3.DAT");
    EXPECT_EQ(std::string(content.begin(), content.end()),
              startfile::File(startfile::StartLines(9, 5, "2026-12-22")));
    // The expected text above comes from helpers, so this literal pins the first six bytes
    // independently: no leading zeros (9, not 09) and CR LF line ends.
    EXPECT_EQ(std::string(content.begin(), content.begin() + 6), "9\r\n5\r\n");
    EXPECT_EQ(ReadFile(kConfigPath), before) << "BEGIN never writes CONFIG.SL2";
    EXPECT_THAT(Lines(), ElementsAre(kBanner));
    EXPECT_EQ(LineAttributes()[0], 0x0D);
    // Runtime errors are looked for in this same text by later tests, so an empty one means the
    // run raised none; the banner goes to the screen.
    EXPECT_EQ(Sim().stdoutText, "");
    // The start-time file is looked for to rewrite it in place, then made.
    EXPECT_EQ(Sim().Count(simpc::Op::Open) + Sim().Count(simpc::Op::Create), 3)
        << "CONFIG.SL2 and the start-time file only";
    // One create out of the three calls leaves two opens: CONFIG.SL2, and the try at the
    // start-time file that finds nothing.
    EXPECT_EQ(Sim().Count(simpc::Op::Create), 1);
}

// content holds the hour and minute lines only; the test adds the date line, which is the same for
// every row.
struct NodeCase {
    int16_t node;
    int hour, minute;
    const char* file;
    const char* content;
};

// The node goes into the name as a signed decimal without padding, checked at 0 and at both ends
// of int16_t.
TEST_F(BeginTest, FileNameAndContentFollowTheNodeAndClock) {
    const NodeCase cases[] = {
        {0, 0, 0, "QUIL0.DAT", "0\r\n0\r\n"},
        {7, 23, 59, "QUIL7.DAT", "23\r\n59\r\n"},
        {12, 12, 30, "QUIL12.DAT", "12\r\n30\r\n"},
        {-1, 1, 2, "QUIL-1.DAT", "1\r\n2\r\n"},
        {-32768, 4, 5, "QUIL-32768.DAT", "4\r\n5\r\n"},
        {32767, 6, 7, "QUIL32767.DAT", "6\r\n7\r\n"},
    };
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.file);
        // WriteBbs builds the files from the fixture's config, so the node has to be set before
        // the call.
        config.node = c.node;
        WriteBbs();
        // The last second of the minute shows that the time is cut, not rounded: 23:59:59 must
        // still give 23 and 59.
        Sim().SetTime(c.hour, c.minute, 59, 90);
        EXPECT_EQ(RunDoor({"BEGIN"}), 0);
        Image content = ReadFile(std::string("NODE/") + c.file);
        EXPECT_EQ(std::string(content.begin(), content.end()), startfile::File(c.content + std::string("2026-12-22\r\n")));
        Remove(std::string("NODE/") + c.file);
    }
}

TEST_F(BeginTest, KeywordsAreMatchedAfterUpperCasing) {
    WriteBbs();
    for (const char* keyword : {"begin", "Begin", "bEgIn"}) {
        SCOPED_TRACE(keyword);
        // Without this, a file left by the previous spelling would satisfy the Exists check below.
        Remove("NODE/QUIL3.DAT");
        EXPECT_EQ(RunDoor({keyword, "extra", "args"}), 0);
        EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
    }
}

TEST_F(BeginTest, HelpShowsEveryKeywordAndTouchesNoFile) {
    WriteBbs();
    std::vector<std::string> help = {kBanner};
    // kHelpText is a run of NUL-terminated strings ended by an empty one; strlen + 1 steps over a
    // line and its NUL. A blank line within the help would therefore end the list early.
    for (const char* line = kHelpText; *line; line += strlen(line) + 1) help.push_back(line);
    for (const char* keyword : {"/?", "HELP", "help", "Help", "/?"}) {
        SCOPED_TRACE(keyword);
        // END follows the help keyword to show that only the first word is acted on: the call
        // counts below must stay at zero.
        EXPECT_EQ(RunDoor({keyword, "END"}), 0);
        EXPECT_EQ(Sim().ScreenText(), help);
        EXPECT_EQ(Sim().AttrOfLine(0), 0x0D);
        for (size_t row = 1; row < help.size(); ++row) EXPECT_EQ(Sim().AttrOfLine(static_cast<int>(row)), 0x07) << row;
        EXPECT_EQ(Sim().Count(simpc::Op::FindFirst) + Sim().Count(simpc::Op::Open) + Sim().Count(simpc::Op::Create), 0);
        EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
    }
    // One line a keyword, each starting with it.
    for (const char* keyword : {"BEGIN ", "END ", "CHECK ", "REPORT ", "HELP ", "SLBBS=", "QUILLOG=", "QUILMAX="})
        EXPECT_EQ(std::count_if(help.begin() + 1, help.end(), [&](const std::string& l) { return l.rfind(keyword, 0) == 0; }), 1)
            << keyword;
}

// The second BEGIN rewrites the file in place: no create, no new size, so
// DOS allocates and frees no cluster for it.
TEST_F(BeginTest, SecondBeginReplacesTheFirstInPlace) {
    WriteBbs();
    Sim().SetTime(10, 45);
    RunDoor({"BEGIN"});
    Sim().day = 23;
    // 8 and 3 take two characters fewer than 10 and 45, so stale bytes left behind by the rewrite
    // in place would show in the comparison. The changed day checks the date line too.
    Sim().SetTime(8, 3);
    RunDoor({"BEGIN"});
    Image content = ReadFile("NODE/QUIL3.DAT");
    EXPECT_EQ(std::string(content.begin(), content.end()), startfile::File(startfile::StartLines(8, 3, "2026-12-23")));
    // The count covers the latest RunDoor only: the first BEGIN did create the file, yet zero is
    // expected here.
    EXPECT_EQ(Sim().Count(simpc::Op::Create), 0);
    for (const simpc::Call& call : Sim().log) {
        if (call.op == simpc::Op::Open && call.path == "QUIL3.DAT") {
            EXPECT_EQ(call.mode, kOpenReadWrite);
        }
    }
    // An older Quillmark's two lines are rewritten in this form too.
    WriteText("NODE/QUIL3.DAT", "9\r\n30\r\n");
    // The simulated clock still stands at 8:03 on the 23rd, so the expected text is the same as
    // after the run before.
    RunDoor({"BEGIN"});
    content = ReadFile("NODE/QUIL3.DAT");
    EXPECT_EQ(std::string(content.begin(), content.end()), startfile::File(startfile::StartLines(8, 3, "2026-12-23")));
    EXPECT_EQ(Sim().Count(simpc::Op::Create), 0);
}

TEST_F(BeginTest, EventPendingStillWrites) {
    config.eventPending = 1;
    WriteBbs();
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
}

// No WriteBbs here, so there is no CONFIG.SL2 to find. The refusal exits with 0, whereas a
// CONFIG.SL2 of the wrong size or version exits with 1.
TEST_F(BeginTest, MissingConfigShowsTheBlinkingRefusal) {
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{kConfigMissingText});
    // 0x8C is the blink bit 0x80 plus light red 0x0C, on black.
    EXPECT_EQ(Sim().AttrOfLine(0), 0x8C);
    EXPECT_EQ(Sim().clears, 2);
    EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
    EXPECT_EQ(Sim().stdoutText, "");
}

// The home may be given with or without a closing backslash, and without a drive; all three must
// lead to the same CONFIG.SL2. Node 5 instead of the usual 3 shows in the file name that this copy
// was read.
TEST_F(BeginTest, ConfigFoundThroughSlbbs) {
    for (const char* home : {"C:\\BBS", "C:\\BBS\\", "\\BBS"}) {
        SCOPED_TRACE(home);
        config.node = 5;
        WriteFile("BBS/CONFIG.SL2", bbssample::MakeConfig(config));
        Sim().env["SLBBS"] = home;
        EXPECT_EQ(RunDoor({"BEGIN"}), 0);
        EXPECT_TRUE(Exists("NODE/QUIL5.DAT")) << "the start time stays in the current directory";
        EXPECT_FALSE(Exists("BBS/QUIL5.DAT"));
        Remove("NODE/QUIL5.DAT");
    }
}

TEST_F(BeginTest, CurrentDirectoryWinsOverSlbbs) {
    WriteBbs();
    bbssample::ConfigFields other = config;
    // The node number tells the two copies apart: QUIL3.DAT means the current directory's was
    // read, QUIL9.DAT the one under SLBBS.
    other.node = 9;
    WriteFile("BBS/CONFIG.SL2", bbssample::MakeConfig(other));
    Sim().env["SLBBS"] = "C:\\BBS";
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
    EXPECT_FALSE(Exists("NODE/QUIL9.DAT"));
}

// SLBBS names the BBS home in up to 60 characters; a longer one is not
// used at all, for cut it could name another directory (another node's
// home): CONFIG.SL2 is then the current directory's or none.
TEST_F(BeginTest, SlbbsOfMoreThanSixtyCharactersIsNotUsed) {
    std::string dir(59, 'D');
    std::filesystem::create_directories(HostPath(dir));
    config.node = 4;
    WriteFile(dir + "/CONFIG.SL2", bbssample::MakeConfig(config));
    // With the leading backslash the values are 60, 61 and 300 characters long. Cut to 60, the
    // longer two would name the directory made above, which does hold a CONFIG.SL2, and QUIL4.DAT
    // would appear.
    for (size_t extra : {0u, 1u, 240u}) {
        SCOPED_TRACE(extra);
        Sim().env["SLBBS"] = "\\" + dir + std::string(extra, 'Z');
        EXPECT_EQ(RunDoor({"BEGIN"}), 0);
        EXPECT_EQ(Exists("NODE/QUIL4.DAT"), extra == 0);
        if (extra) {
            EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{kConfigMissingText});
        }
        Remove("NODE/QUIL4.DAT");
    }
}

// DOS's FindFirst passes over hidden files unless asked for them, so a CONFIG.SL2 that is on the
// disk still gets the refusal for a missing one.
TEST_F(BeginTest, HiddenConfigIsNotFound) {
    WriteBbs();
    Sim().hidden.insert(HostPath(kConfigPath));
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{kConfigMissingText});
}

TEST_F(BeginTest, ConfigThatWillNotOpenIsRefused) {
    WriteBbs();
    // The file is there, but its open fails; the answer is the same refusal and exit code 0, not a
    // runtime error.
    Sim().faults.push_back(simpc::FailOn(simpc::Op::Open, "CONFIG.SL2", kDosSharingViolation));
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{kConfigMissingText});
    EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
}

struct MismatchCase {
    size_t size;
    int16_t version;
    int exitCode;
};

// The size must be exactly 6858, tried one byte to either side, and the version at least 200.
// Versions are signed: read as unsigned, -5 would be 65531 and pass.
TEST_F(BeginTest, WrongSizeOrVersionIsAMismatch) {
    const MismatchCase cases[] = {
        {6857, 200, 1}, {6859, 200, 1}, {0, 200, 1}, {1, 200, 1}, {1 << 20, 200, 1},
        {6858, 199, 1}, {6858, -5, 1},  {6858, -32768, 1},
        {6858, 200, 0}, {6858, 32767, 0},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, version " << c.version);
        config.size = c.size;
        config.version = c.version;
        WriteBbs();
        Remove("NODE/QUIL3.DAT");
        EXPECT_EQ(RunDoor({"BEGIN"}), c.exitCode);
        if (c.exitCode == 1) {
            EXPECT_THAT(Lines(), ElementsAre(kBanner, kVersionMismatchText));
            EXPECT_EQ(LineAttributes()[1], 0x0D);
            EXPECT_EQ(Sim().ScreenLine(1), kVersionMismatchText);
            EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
        } else {
            EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
        }
        // A refusal comes after CONFIG.SL2 was found, so that path has to close its handle as
        // well.
        EXPECT_TRUE(Sim().handlesLeftOpen.empty());
    }
}

TEST_F(BeginTest, RandomConfigNeverCrashes) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The junk has the right size, so it gets past the size check and its fields are really
        // used. PatternByte depends only on the seed and the position, so a failing seed can be
        // run again.
        Image junk(6858);
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = bbssample::PatternByte(seed, i);
        WriteFile(kConfigPath, junk);
        int code = RunDoor({"BEGIN"});
        EXPECT_TRUE(code == 0 || code == 1) << code;
    }
}

struct CreateFailure {
    const char* what;
    std::vector<simpc::Fault> faults;
    int exitCode;
    bool created;  // the create or the open went through (and the file must go again)
    bool older = true;  // an older start time is there, rewritten in place
};

// The code is padded to three digits, 5 becoming 005, while the address may be any two groups of
// four hex digits. MatchesRegex compares the whole text, so nothing else may stand on stdout.
std::string RuntimeErrorPattern(int code) {
    char number[8];
    snprintf(number, sizeof number, "%03d", code);
    return std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n";
}

TEST_F(BeginTest, StartTimeFileFailuresAreRuntimeErrors) {
    using simpc::Op;
    // The create faults need older to be false: with a file already there BEGIN opens it and never
    // reaches the create. DOS errors come out as the exit code unchanged (5, 4, 19, 6); a short
    // write carries no DOS error and gives 101.
    const CreateFailure cases[] = {
        {"create refused", {simpc::FailOn(Op::Create, "QUIL3.DAT", kDosAccessDenied)}, 5, false, false},
        {"no free handle", {simpc::FailOn(Op::Create, "QUIL3.DAT", kDosTooManyOpenFiles)}, 4, false, false},
        {"write-protected disk, a new file", {simpc::FailOn(Op::Write, "QUIL3.DAT", 19)}, 19, true, false},
        {"write-protected disk", {simpc::FailOn(Op::Write, "QUIL3.DAT", 19)}, 19, true},
        {"disk full", {simpc::ShortOn(Op::Write, "QUIL3.DAT", 3)}, 101, true},
        {"disk full, nothing written", {simpc::ShortOn(Op::Write, "QUIL3.DAT", 100)}, 101, true},
        {"close fails", {simpc::FailOn(Op::Close, "QUIL3.DAT", 6)}, 6, true},
        {"close fails on a held write", {simpc::FailOn(Op::Close, "QUIL3.DAT", 19)}, 19, true},
        // The error stays the write's, whatever the delete answers.
        {"disk full, the delete refused",
         {simpc::ShortOn(Op::Write, "QUIL3.DAT", 3), simpc::FailOn(Op::Delete, "QUIL3.DAT", 5)}, 101, true},
    };
    for (const CreateFailure& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        // An older start time, which BEGIN rewrites.
        if (c.older) WriteText("NODE/QUIL3.DAT", "9\r\n30\r\n");
        else Remove("NODE/QUIL3.DAT");
        Sim().faults = c.faults;
        EXPECT_EQ(RunDoor({"BEGIN"}), c.exitCode);
        EXPECT_THAT(Sim().stdoutText, testing::MatchesRegex(RuntimeErrorPattern(c.exitCode)));
        EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "no message of the door's own";
        // A refused delete counts as well, since the log records the attempt.
        EXPECT_EQ(Sim().Count(Op::Delete), c.created ? 1 : 0);
        // Only the refused-delete case lists two faults, so the size of the list stands for it. A
        // new case with two faults of another kind would skip the checks below.
        bool deleteRefused = c.faults.size() > 1;
        if (!c.created || deleteRefused) continue;
        EXPECT_FALSE(Exists("NODE/QUIL3.DAT")) << "no start time that END could read";
        // Deleted only after the handle was given back.
        const std::vector<simpc::Call>& log = Sim().log;
        auto del = std::find_if(log.begin(), log.end(), [](const simpc::Call& call) { return call.op == Op::Delete; });
        ASSERT_NE(del, log.end());
        EXPECT_EQ(del->path, "QUIL3.DAT");
        EXPECT_TRUE(Sim().handlesLeftOpen.empty());
        // A close that fails is logged too, so the "close fails" cases also reach two.
        EXPECT_EQ(std::count_if(log.begin(), del, [](const simpc::Call& call) { return call.op == Op::Close; }), 2)
            << "CONFIG.SL2 and the start-time file closed before the delete";
    }
}

// A BEGIN on a full disk, then the END the batch file runs after the
// featured door: END must not credit from a start time of 00:00.
TEST_F(BeginTest, FullDiskBeginLeavesEndNothingToCredit) {
    WriteBbs();
    // This config is the file's bytes and hides the fixture's field of the same name for the rest
    // of the test.
    const Image config = ReadFile(kConfigPath), users = ReadFile(kUserPath);
    Sim().SetTime(10, 50);
    Sim().faults = {simpc::ShortOn(simpc::Op::Write, "QUIL3.DAT", 100)};
    EXPECT_EQ(RunDoor({"BEGIN"}), 101);
    // The fault belongs to BEGIN alone; END has to run on a working disk.
    Sim().faults.clear();
    Sim().SetTime(11, 5);
    // Taken from a start of 00:00, 11:05 would count as 665 minutes. With the start-time file
    // deleted by BEGIN, END asks for BEGIN first and leaves both files as they were.
    EXPECT_EQ(RunDoor({"END"}), 0);
    EXPECT_THAT(Lines(), ElementsAre(kBanner, kBeginFirstText,
                                     kBeginFirstText2));
    EXPECT_EQ(ReadFile(kConfigPath), config);
    EXPECT_EQ(ReadFile(kUserPath), users);
}

// DOS 2 turns the critical-error handler's Fail into Ignore and has no
// sharing modes: the door runs on DOS 3.10 and later, and in OS/2's DOS
// boxes (which report 10 and 20).
TEST_F(BeginTest, DosOlderThanThreeTenIsRefusedAtStartUp) {
    struct VersionCase {
        uint8_t major, minor;
        bool refused;
    };
    // The minor version is a whole number, not a decimal fraction: 3.9 is older than 3.10. It
    // matters only when the major is 3, so 10.0 passes with a minor of 0.
    const VersionCase cases[] = {
        {0, 0, true},  {1, 25, true}, {2, 11, true}, {3, 0, true},  {3, 9, true},
        {3, 10, false}, {3, 30, false}, {5, 0, false}, {10, 0, false}, {20, 30, false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        WriteBbs();
        Remove("NODE/QUIL3.DAT");
        // Answers INT 21h function 30h, which returns the major version in AL and the minor in AH;
        // false leaves every other call to the simulator. The case is captured by value because
        // the function stays in Sim() after this pass of the loop.
        Sim().answer = [c](uint8_t vector, Registers& r) {
            if (vector != 0x21 || r.ah != 0x30) return false;
            r.al = c.major;
            r.ah = c.minor;
            return true;
        };
        EXPECT_EQ(RunDoor({"BEGIN"}), c.refused ? 10 : 0);
        if (c.refused) {
            EXPECT_THAT(Lines(), ElementsAre(kOldDosText));
            EXPECT_EQ(Sim().clears, 0) << "the message stays under what the screen showed";
            // The version is checked before the door looks for any file.
            EXPECT_EQ(Sim().Count(simpc::Op::FindFirst) + Sim().Count(simpc::Op::Open), 0);
            EXPECT_EQ(Sim().stdoutText, "");
        }
        EXPECT_EQ(Exists("NODE/QUIL3.DAT"), !c.refused);
    }
}

// A directory with the start-time file's name can be neither opened nor created as a file, which
// ends in DOS error 5, access denied.
TEST_F(BeginTest, DirectoryInTheWayIsARuntimeError) {
    WriteBbs();
    std::filesystem::create_directories(HostPath("NODE/QUIL3.DAT"));
    EXPECT_EQ(RunDoor({"BEGIN"}), 5);
    EXPECT_THAT(Sim().stdoutText, testing::StartsWith("Runtime error 005 at "));
}

TEST_F(BeginTest, GraphicsModeIsSwitchedToText) {
    WriteBbs();
    Sim().startMode = 0x13;
    // No keyword is given, so the switch does not depend on BEGIN. Mode 0x13 is VGA graphics with
    // 256 colours, mode 3 is 80-column colour text.
    RunDoor({});
    EXPECT_EQ(Sim().videoModeSet, 3);
}

TEST_F(BeginTest, RefusalKeepsTheBackgroundOfTheNormalColour) {
    Sim().startAttr = 0x17;  // light grey on blue
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    // The background bits of 0x17 are 0x10; with blink 0x80 and light red 0x0C that makes 0x9C,
    // where a black background gives 0x8C.
    EXPECT_EQ(Sim().AttrOfLine(0), 0x9C);
}

}  // namespace
