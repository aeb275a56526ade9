// BEGIN, the banner and dispatch, and finding CONFIG.SL2.
#include "door_fixture.h"

using ::testing::ElementsAre;

namespace {

class BeginTest : public DoorTest {};

TEST_F(BeginTest, WritesTheStartTimeOfTheNode) {
    WriteBbs();
    Image before = ReadFile(kConfigPath);
    Sim().SetTime(9, 5, 30);
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(ReadFile("NODE/QUIL3.DAT"), (Image{'9', 13, 10, '5', 13, 10}));
    EXPECT_EQ(ReadFile(kConfigPath), before) << "BEGIN never writes CONFIG.SL2";
    EXPECT_THAT(Lines(), ElementsAre(kBanner));
    EXPECT_EQ(LineAttributes()[0], 0x0D);
    EXPECT_EQ(Sim().stdoutText, "");
    EXPECT_EQ(Sim().Count(simpc::Op::Open) + Sim().Count(simpc::Op::Create), 2)
        << "CONFIG.SL2 and the start-time file only";
}

struct NodeCase {
    int16_t node;
    int hour, minute;
    const char* file;
    const char* content;
};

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
        config.node = c.node;
        WriteBbs();
        Sim().SetTime(c.hour, c.minute, 59, 90);
        EXPECT_EQ(RunDoor({"BEGIN"}), 0);
        Image content = ReadFile(std::string("NODE/") + c.file);
        EXPECT_EQ(std::string(content.begin(), content.end()), c.content);
        Remove(std::string("NODE/") + c.file);
    }
}

TEST_F(BeginTest, KeywordsAreMatchedAfterUpperCasing) {
    WriteBbs();
    for (const char* keyword : {"begin", "Begin", "bEgIn"}) {
        SCOPED_TRACE(keyword);
        Remove("NODE/QUIL3.DAT");
        EXPECT_EQ(RunDoor({keyword, "extra", "args"}), 0);
        EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
    }
}

TEST_F(BeginTest, OtherKeywordsShowOnlyTheBannerAndTouchNoFile) {
    WriteBbs();
    const std::vector<std::vector<std::string>> commands = {
        {}, {"BEGINX"}, {"ENDS"}, {"HELLO"}, {""}, {std::string(255, 'x')}, {"\xe4nd"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(RunDoor(args), 0);
        EXPECT_THAT(Lines(), ElementsAre(kBanner));
        EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{kBanner});
        EXPECT_EQ(Sim().AttrOfLine(0), 0x0D);
        EXPECT_EQ(Sim().Count(simpc::Op::FindFirst) + Sim().Count(simpc::Op::Open) + Sim().Count(simpc::Op::Create), 0);
        EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
    }
}

TEST_F(BeginTest, SecondBeginReplacesTheFirst) {
    WriteBbs();
    Sim().SetTime(10, 45);
    RunDoor({"BEGIN"});
    Sim().SetTime(8, 3);
    RunDoor({"BEGIN"});
    Image content = ReadFile("NODE/QUIL3.DAT");
    EXPECT_EQ(std::string(content.begin(), content.end()), "8\r\n3\r\n");
}

TEST_F(BeginTest, EventPendingStillWrites) {
    config.eventPending = 1;
    WriteBbs();
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
}

TEST_F(BeginTest, MissingConfigShowsTheBlinkingRefusal) {
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{"The CONFIG.SL2 file could not be opened!"});
    EXPECT_EQ(Sim().AttrOfLine(0), 0x8C);
    EXPECT_EQ(Sim().clears, 2);
    EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
    EXPECT_EQ(Sim().stdoutText, "");
}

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
    other.node = 9;
    WriteFile("BBS/CONFIG.SL2", bbssample::MakeConfig(other));
    Sim().env["SLBBS"] = "C:\\BBS";
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
    EXPECT_FALSE(Exists("NODE/QUIL9.DAT"));
}

TEST_F(BeginTest, SlbbsIsCutToSixtyCharacters) {
    // 60 characters name the directory; whatever follows is dropped.
    std::string dir(59, 'D');
    std::filesystem::create_directories(HostPath(dir));
    config.node = 4;
    WriteFile(dir + "/CONFIG.SL2", bbssample::MakeConfig(config));
    for (size_t extra : {0u, 1u, 240u}) {
        SCOPED_TRACE(extra);
        Sim().env["SLBBS"] = "\\" + dir + std::string(extra, 'Z');
        EXPECT_EQ(RunDoor({"BEGIN"}), 0);
        EXPECT_TRUE(Exists("NODE/QUIL4.DAT"));
        Remove("NODE/QUIL4.DAT");
    }
}

TEST_F(BeginTest, HiddenConfigIsNotFound) {
    WriteBbs();
    Sim().hidden.insert(HostPath(kConfigPath));
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{"The CONFIG.SL2 file could not be opened!"});
}

TEST_F(BeginTest, ConfigThatWillNotOpenIsRefused) {
    WriteBbs();
    Sim().faults.push_back(simpc::FailOn(simpc::Op::Open, "CONFIG.SL2", kDosSharingViolation));
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(Sim().ScreenText(), std::vector<std::string>{"The CONFIG.SL2 file could not be opened!"});
    EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
}

struct MismatchCase {
    size_t size;
    int16_t version;
    int exitCode;
};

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
            EXPECT_THAT(Lines(), ElementsAre(kBanner, "Version mismatch -- Please run CONFIG program"));
            EXPECT_EQ(LineAttributes()[1], 0x0D);
            EXPECT_EQ(Sim().ScreenLine(1), "Version mismatch -- Please run CONFIG program");
            EXPECT_FALSE(Exists("NODE/QUIL3.DAT"));
        } else {
            EXPECT_TRUE(Exists("NODE/QUIL3.DAT"));
        }
        EXPECT_TRUE(Sim().handlesLeftOpen.empty());
    }
}

TEST_F(BeginTest, RandomConfigNeverCrashes) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Image junk(6858);
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = bbssample::PatternByte(seed, i);
        WriteFile(kConfigPath, junk);
        int code = RunDoor({"BEGIN"});
        EXPECT_TRUE(code == 0 || code == 1) << code;
    }
}

struct CreateFailure {
    const char* what;
    simpc::Fault fault;
    int exitCode;
};

TEST_F(BeginTest, StartTimeFileFailuresAreRuntimeErrors) {
    const CreateFailure cases[] = {
        {"create refused", simpc::FailOn(simpc::Op::Create, "QUIL3.DAT", kDosAccessDenied), 5},
        {"no free handle", simpc::FailOn(simpc::Op::Create, "QUIL3.DAT", kDosTooManyOpenFiles), 4},
        {"write-protected disk", simpc::FailOn(simpc::Op::Write, "QUIL3.DAT", 19), 19},
        {"disk full", simpc::ShortOn(simpc::Op::Write, "QUIL3.DAT", 3), 101},
        {"close fails", simpc::FailOn(simpc::Op::Close, "QUIL3.DAT", 6), 6},
    };
    for (const CreateFailure& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBbs();
        Sim().faults = {c.fault};
        EXPECT_EQ(RunDoor({"BEGIN"}), c.exitCode);
        char expected[8];
        snprintf(expected, sizeof expected, "%03d", c.exitCode);
        EXPECT_THAT(Sim().stdoutText, testing::MatchesRegex(std::string("Runtime error ") + expected +
                                                           " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
        EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "no message of the door's own";
    }
}

TEST_F(BeginTest, DirectoryInTheWayIsARuntimeError) {
    WriteBbs();
    std::filesystem::create_directories(HostPath("NODE/QUIL3.DAT"));
    EXPECT_EQ(RunDoor({"BEGIN"}), 5);
    EXPECT_THAT(Sim().stdoutText, testing::StartsWith("Runtime error 005 at "));
}

TEST_F(BeginTest, GraphicsModeIsSwitchedToText) {
    WriteBbs();
    Sim().startMode = 0x13;
    RunDoor({});
    EXPECT_EQ(Sim().videoModeSet, 3);
}

TEST_F(BeginTest, RefusalKeepsTheBackgroundOfTheNormalColour) {
    Sim().startAttr = 0x17;  // light grey on blue
    EXPECT_EQ(RunDoor({"BEGIN"}), 0);
    EXPECT_EQ(Sim().AttrOfLine(0), 0x9C);
}

}  // namespace
