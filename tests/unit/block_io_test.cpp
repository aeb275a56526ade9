// Retrying block I/O on USER.SL2 and ALIAS.SL2 (waiting out other nodes,
// refreshing a stale file size, the fatal report), and the explanation of
// a failed file operation that the door prints as it ends.
#include "door_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "core_parts.h"

#include "bbsdata/block_io.h"
#include "bbsdata/config.h"
#include "bbsdata/io_error_exit.h"
#include "bbsdata/shared_file.h"
#include "bbsdata/user_files.h"
#include "platform/console.h"
#include "platform/process.h"
#include "timing/timing.h"

using simpc::FailOn;
using simpc::Op;
using simpc::ShortOn;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

void Append(std::vector<std::string>& to, std::initializer_list<std::string> steps) { to.insert(to.end(), steps); }

void AppendAdvice(std::vector<std::string>& to, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) to.push_back("say " + line);
}

// The layer driven directly: the start-up steps the door runs, CONFIG.SL2
// read for its data path and delay method, and USER.SL2 open.
class BlockIoTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        WriteBbs();
        original = ReadFile(kUserPath);
        ASSERT_NO_FATAL_FAILURE(StartCore());
        ASSERT_EQ(DelayMethod, DelayDosTime);
        OpenUser();
    }

    void OpenUser() {
        InitSharedFile(user);
        AssignBlockFile(user.DosFile, kUserDos);
        ASSERT_TRUE(Gives([&] { return OpenSharedFile(user); }));
        Sim().log.clear();
        Sim().lines.clear();
    }

    // Puts USER.SL2 back as the sample wrote it and opens it afresh.
    void Reopen() {
        CloseSharedFile(user);
        WriteFile(kUserPath, original);
        Sim().faults.clear();
        OpenUser();
    }

    Image Slice(const Image& image, size_t from, size_t count) {
        return Image(image.begin() + from, image.begin() + from + count);
    }

    Image original;  // USER.SL2: 4 records of 256 bytes from byte 12, 1036 bytes
    SharedFile user;
};

TEST_F(BlockIoTest, UnhinderedTransferIsOneSeekAndOneTransfer) {
    uint8_t buffer[256];
    EXPECT_TRUE(Returned([&] { ReadBlockAt(user.DosFile, buffer, 268, sizeof buffer); }));
    EXPECT_THAT(Trace("USER.SL2"), ElementsAre("seek #1 268", "read #1 256/256"));
    EXPECT_EQ(LastIoError, 0);
    EXPECT_EQ(Image(buffer, buffer + 256), Slice(original, 268, 256));

    Sim().log.clear();
    for (uint8_t& b : buffer) b ^= 0xA5;
    EXPECT_TRUE(Returned([&] { WriteBlockAt(user.DosFile, buffer, 524, sizeof buffer); }));
    EXPECT_THAT(Trace("USER.SL2"), ElementsAre("seek #1 524", "write #1 256/256"));
    EXPECT_EQ(LastIoError, 0);
    Image expected = original;
    std::copy(buffer, buffer + 256, expected.begin() + 524);
    EXPECT_EQ(ReadFile(kUserPath), expected);
    EXPECT_TRUE(Lines().empty());
}

struct HeldCase {
    Op op;
    IoResult code;
    int times;
};

TEST_F(BlockIoTest, FileHeldForAWhileIsWaitedOutInNineUnitPauses) {
    const HeldCase cases[] = {
        {Op::Read, 33, 1},   {Op::Read, 5, 4},    {Op::Read, 33, 10},  {Op::Write, 5, 1},
        {Op::Write, 33, 10}, {Op::Read, 5, 120},  {Op::Write, 33, 120},
    };
    for (const HeldCase& c : cases) {
        const std::string verb = c.op == Op::Read ? "read" : "write";
        SCOPED_TRACE(verb + " refused " + std::to_string(c.times) + " times with " + std::to_string(c.code));
        Reopen();
        Sim().faults = {FailOn(c.op, "USER.SL2", c.code, c.times)};
        uint8_t buffer[256];
        std::fill(std::begin(buffer), std::end(buffer), 0x3C);
        EXPECT_TRUE(Returned([&] {
            if (c.op == Op::Read)
                ReadBlockAt(user.DosFile, buffer, 268, sizeof buffer);
            else
                WriteBlockAt(user.DosFile, buffer, 268, sizeof buffer);
        }));

        std::vector<std::string> expected;
        for (int k = 0; k < c.times; ++k)
            Append(expected, {"seek #1 268", verb + " #1 256 = err " + std::to_string(c.code), "pause 9"});
        Append(expected, {"seek #1 268", verb + " #1 256/256"});
        EXPECT_EQ(Trace("USER.SL2"), expected);
        EXPECT_EQ(LastIoError, 0);
        EXPECT_TRUE(Lines().empty()) << "a wait that ends in time shows nothing";
        if (c.op == Op::Read) {
            EXPECT_EQ(Image(buffer, buffer + 256), Slice(original, 268, 256));
        } else {
            Image expectedFile = original;
            std::fill(expectedFile.begin() + 268, expectedFile.begin() + 524, 0x3C);
            EXPECT_EQ(ReadFile(kUserPath), expectedFile);
        }
    }
}

TEST_F(BlockIoTest, FileGrownByAnotherNodeIsReadThroughAFreshHandle) {
    const uint32_t growths[] = {256, 1024, 1500, 65536, 1u << 20};
    for (uint32_t growth : growths) {
        SCOPED_TRACE("grown by " + std::to_string(growth) + " bytes");
        Reopen();
        // Another node appends records just before this node reads past
        // the end it saw when it opened the file.
        Image grown = original;
        for (uint32_t k = 0; k < growth; ++k) grown.push_back(bbssample::PatternByte(99, k));
        simpc::Fault append = FailOn(Op::Read, "USER.SL2", 0);
        append.before = [&] {
            std::ofstream out(HostPath(kUserPath), std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(grown.data() + original.size()), growth);
        };
        Sim().faults = {append};

        uint8_t buffer[256];
        // Record 5 starts at the old end, byte 1036.
        EXPECT_TRUE(Returned([&] { ReadRecord(user, 5, buffer, sizeof buffer); }));

        EXPECT_EQ(LastIoError, 0);
        EXPECT_EQ(Image(buffer, buffer + 256), Slice(grown, 1036, 256));
        EXPECT_EQ(ReadFile(kUserPath), grown) << "the refresh writes nothing";
        EXPECT_TRUE(Lines().empty());
        EXPECT_THAT(Trace("USER.SL2"), ElementsAre("seek #1 1036", "read #1 256/0", "open USER.SL2 66 -> #2",
                                                   "close #1", "seek #2 1036", "read #2 256/256"));

        // The fresh handle knows the new end: the last byte reads at once
        // (the handles are named afresh with the log).
        Sim().log.clear();
        const int32_t last = static_cast<int32_t>(1035 + growth);
        EXPECT_TRUE(Returned([&] { ReadBlockAt(user.DosFile, buffer, last, 1); }));
        EXPECT_THAT(Trace("USER.SL2"), ElementsAre("seek #1 " + std::to_string(1035 + growth), "read #1 1/1"));
        EXPECT_EQ(buffer[0], grown.back());
        EXPECT_THAT(Sim().handlesLeftOpen, IsEmpty());
        CloseSharedFile(user);
        EXPECT_EQ(Sim().Count(Op::Close), 1) << "the file's one handle is the fresh one";
    }
}

struct SecondOpenCase {
    IoResult code;
    bool pauses;
};

TEST_F(BlockIoTest, SecondOpenRefusedDuringTheRefreshIsRetriedOnTheNextPass) {
    const SecondOpenCase cases[] = {{5, true}, {33, true}, {4, false}};
    for (const SecondOpenCase& c : cases) {
        SCOPED_TRACE("second open fails with " + std::to_string(c.code));
        Reopen();
        Sim().faults = {ShortOn(Op::Read, "USER.SL2", 1), FailOn(Op::Open, "USER.SL2", c.code)};
        uint8_t buffer[256];
        EXPECT_TRUE(Returned([&] { ReadBlockAt(user.DosFile, buffer, 12, sizeof buffer); }));

        std::vector<std::string> expected = {"seek #1 12", "read #1 256/255",
                                             "open USER.SL2 66 = err " + std::to_string(c.code)};
        if (c.pauses) expected.push_back("pause 9");
        Append(expected, {"seek #1 12", "read #1 256/256"});
        EXPECT_EQ(Trace("USER.SL2"), expected);
        EXPECT_EQ(LastIoError, 0);
        EXPECT_EQ(Image(buffer, buffer + 256), Slice(original, 12, 256));
        EXPECT_TRUE(Lines().empty());
    }
}

TEST_F(BlockIoTest, CountOfZeroMovesNothingWhereverThePositionLies) {
    const int32_t positions[] = {0, 12, 1035, 1036, 5000, 0x7FFFFFFF};
    for (int32_t position : positions) {
        SCOPED_TRACE(position);
        uint8_t buffer[1] = {0x77};
        Sim().log.clear();
        EXPECT_TRUE(Returned([&] { WriteBlockAt(user.DosFile, buffer, position, 0); }));
        EXPECT_EQ(LastIoError, 0);
        EXPECT_TRUE(Returned([&] { ReadBlockAt(user.DosFile, buffer, position, 0); }));
        EXPECT_EQ(LastIoError, 0);
        const std::string seek = "seek #1 " + std::to_string(position);
        EXPECT_THAT(Trace("USER.SL2"), ElementsAre(seek, seek)) << "no DOS write of 0 bytes: it would cut the file";
        EXPECT_EQ(ReadFile(kUserPath), original);
        EXPECT_EQ(buffer[0], 0x77);
    }
}

struct ExplainCase {
    uint16_t code;
    std::vector<std::string> lines;
};

TEST_F(BlockIoTest, ExitHandlerExplainsTheLastResult) {
    const std::vector<std::string> advice4(std::begin(kAdviceFor4), std::end(kAdviceFor4));
    const std::vector<std::string> advice100(std::begin(kAdviceFor100), std::end(kAdviceFor100));
    auto with = [](std::vector<std::string> first, const std::vector<std::string>& more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };
    const ExplainCase cases[] = {
        {0, {}},
        {4, with({"I/O Error Code = 4"}, advice4)},
        {100, with({"I/O Error Code = 100"}, advice100)},
        {2, {"I/O Error Code = 2"}},
        {5, {"I/O Error Code = 5"}},
        {25, {"I/O Error Code = 25"}},
        {33, {"I/O Error Code = 33"}},
        {101, {"I/O Error Code = 101"}},
        {103, {"I/O Error Code = 103"}},
        {65535, {"I/O Error Code = 65535"}},
    };
    for (const ExplainCase& c : cases) {
        SCOPED_TRACE(c.code);
        Sim().log.clear();
        Sim().lines.clear();
        ConsoleSetColour(kColourLightMagenta, false);
        ExitHandler = nullptr;
        InitSharedFileLayer();
        LastIoError = c.code;
        ExitHandler();

        EXPECT_EQ(ExitHandler, nullptr) << "the handler puts back the one it replaced";
        EXPECT_EQ(LastIoError, c.code);
        EXPECT_EQ(Lines(), c.lines);
        for (uint8_t attr : LineAttributes()) EXPECT_EQ(attr, 0x0D) << "the explanation sets no colour";
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back("say " + line);
        if (c.code) expected.push_back("pause 4");
        EXPECT_EQ(Trace("\\DATA\\"), expected);
    }
}

// The END road: the door runs on the sample BBS of node 3, whose featured
// door started at 9:50; it is 10:00, so 10 minutes are due.
class BlockIoDoorTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        WriteBbs();
        userBefore = ReadFile(kUserPath);
        configBefore = ReadFile(kConfigPath);
    }
    // The BBS files and the start time of 9:50 (an END uses it up).
    void WriteBbs() {
        DoorTest::WriteBbs();
        WriteText("NODE/QUIL3.DAT", "9\r\n50\r\n");
    }

    // The road up to the read of the caller's record (record 2, byte 268).
    std::vector<std::string> UpToTheRecordRead() const {
        return {"clear", "say " + std::string(kBanner), "open USER.SL2 66 -> #1", "seek #1 0", "read #1 12/12"};
    }

    Image userBefore, configBefore;
};

TEST_F(BlockIoDoorTest, FileHeldForGoodIsReportedAfter121Pauses) {
    const HeldCase cases[] = {{Op::Read, 33, -1}, {Op::Write, 5, -1}, {Op::Read, 5, 121}};
    for (const HeldCase& c : cases) {
        const bool read = c.op == Op::Read;
        SCOPED_TRACE((read ? "read" : "write") + std::string(" refused with ") + std::to_string(c.code));
        WriteBbs();
        Sim().faults = {FailOn(c.op, "USER.SL2", c.code, c.times, read ? 1 : 0)};  // past the header read
        EXPECT_EQ(RunDoor({"END"}), 2);

        std::vector<std::string> expected = UpToTheRecordRead();
        if (!read) Append(expected, {"seek #1 268", "read #1 256/256"});
        for (int k = 0; k < 121; ++k)
            // A write is of the time word alone (268 + 218).
            Append(expected, {read ? "seek #1 268" : "seek #1 486", (read ? "read #1 256" : "write #1 2") + std::string(" = err ") +
                                                 std::to_string(c.code),
                              "pause 9"});
        const std::string report = std::string(read ? "READ" : "WRITE") + " Error " + std::to_string(c.code) +
                                   " on file " + kUserDos;
        Append(expected, {"say " + report, "close #1", "say I/O Error Code = " + std::to_string(c.code), "pause 4"});
        EXPECT_EQ(Trace("USER.SL2"), expected);

        EXPECT_THAT(Lines(), ElementsAre(kBanner, report, "I/O Error Code = " + std::to_string(c.code)));
        EXPECT_THAT(LineAttributes(), ElementsAre(0x0D, 0x0D, 0x0D)) << "in the banner's colour";
        EXPECT_EQ(ReadFile(kUserPath), userBefore);
        if (read) {
            EXPECT_EQ(ReadFile(kConfigPath), configBefore);
        }
        EXPECT_EQ(Sim().stdoutText, "");
        EXPECT_THAT(Sim().handlesLeftOpen, Each(Not(HasSubstr("\\DATA\\")))) << "the exit handler closed them";
    }
}

TEST_F(BlockIoDoorTest, ReadThatStaysShortAfterTheRefreshIsFatalWith100) {
    struct ShortCase {
        const char* name;
        int32_t userRecords;       // record 2 lies past the end of a 1-record file
        bool shortFault;           // every record read comes up one byte short
        const char* delivered;
    };
    const ShortCase cases[] = {
        {"record past the end", 1, false, "256/0"},
        {"short every time", 4, true, "256/255"},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        users.records = c.userRecords;
        WriteBbs();
        userBefore = ReadFile(kUserPath);
        if (c.shortFault) Sim().faults = {ShortOn(Op::Read, "USER.SL2", 1, -1, 1)};
        EXPECT_EQ(RunDoor({"END"}), 2);

        const std::string report = std::string("READ Error 100 on file ") + kUserDos;
        std::vector<std::string> expected = UpToTheRecordRead();
        Append(expected, {"seek #1 268", std::string("read #1 ") + c.delivered, "open USER.SL2 66 -> #2", "close #1",
                          "seek #2 268", std::string("read #2 ") + c.delivered, "say " + report, "close #2",
                          "say I/O Error Code = 100"});
        AppendAdvice(expected, kAdviceFor100);
        expected.push_back("pause 4");
        EXPECT_EQ(Trace("USER.SL2"), expected);

        std::vector<std::string> lines = {kBanner, report, "I/O Error Code = 100"};
        lines.insert(lines.end(), std::begin(kAdviceFor100), std::end(kAdviceFor100));
        EXPECT_EQ(Lines(), lines);
        EXPECT_EQ(ReadFile(kUserPath), userBefore);
        EXPECT_EQ(ReadFile(kConfigPath), configBefore);
        EXPECT_THAT(Sim().handlesLeftOpen, Each(Not(HasSubstr("\\DATA\\")))) << "the exit handler closed them";
    }
}

// Another node appends two users, 5 and 6, after this node's END opened
// USER.SL2; the caller is user 5, so the read of that record comes up short
// and the file size is refreshed. Then, before this node goes on, the
// other node credits its own caller, user 6. This node writes back record 5
// alone: user 6 keeps what the other node gave, and the caller gets the
// minutes.
TEST_F(BlockIoDoorTest, AnotherNodesChangeAfterTheRefreshSurvives) {
    config.userRecord = 5;
    WriteBbs();
    configBefore = ReadFile(kConfigPath);
    bbssample::RecordFileFields grownFields = users;
    grownFields.records = 6;
    grownFields.timeWords.push_back({5, 55});
    grownFields.timeWords.push_back({6, 66});
    Image grown = bbssample::MakeRecordFile(grownFields);
    const Image old = ReadFile(kUserPath);
    ASSERT_EQ(Image(grown.begin(), grown.begin() + old.size()), old);

    simpc::Fault append = FailOn(Op::Open, "ALIAS.SL2", 0);
    append.before = [&] { WriteFile(kUserPath, grown); };
    // USER.SL2's fourth seek: that of the caller's record write, after the
    // refresh and the record's read.
    simpc::Fault otherCaller = FailOn(Op::Seek, "USER.SL2", 0, 1, 3);
    otherCaller.before = [&] {
        std::fstream file(HostPath(kUserPath), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(*bbssample::TimeWordPosition(grown, 6)));
        file.write("\x4D\x00", 2);  // 66 + 11 minutes
    };
    Sim().faults = {append, otherCaller};
    EXPECT_EQ(RunDoor({"END"}), 0);
    EXPECT_EQ(Sim().faults[0].fired, 1);
    EXPECT_EQ(Sim().faults[1].fired, 1);

    EXPECT_THAT(Lines(), ElementsAre(kBanner));
    const Image after = ReadFile(kUserPath);
    EXPECT_EQ(bbssample::ReadTimeWord(after, 6), 77) << "the other node's caller keeps its minutes";
    EXPECT_EQ(bbssample::ReadTimeWord(after, 5), 65) << "this node's caller gets the 10 minutes";
    Image expected = grown;
    bbssample::SetTimeWord(expected, 5, 65);
    bbssample::SetTimeWord(expected, 6, 77);
    EXPECT_EQ(after, expected) << "no other byte changed";
    bbssample::WordChange configChange = bbssample::CompareConfigTimeWord(configBefore, ReadFile(kConfigPath));
    EXPECT_TRUE(configChange.onlyThatWord) << configChange.why;
    EXPECT_EQ(configChange.added, 10);
}

TEST_F(BlockIoDoorTest, ShortReadAfterARefusedPassIsFatalAtOnce) {
    Sim().faults = {FailOn(Op::Read, "USER.SL2", 5, 1, 1), ShortOn(Op::Read, "USER.SL2", 1, 1, 1)};
    EXPECT_EQ(RunDoor({"END"}), 2);
    const std::string report = std::string("READ Error 100 on file ") + kUserDos;
    std::vector<std::string> expected = UpToTheRecordRead();
    Append(expected, {"seek #1 268", "read #1 256 = err 5", "pause 9", "seek #1 268", "read #1 256/255",
                      "say " + report, "close #1", "say I/O Error Code = 100"});
    AppendAdvice(expected, kAdviceFor100);
    expected.push_back("pause 4");
    EXPECT_EQ(Trace("USER.SL2"), expected) << "only the first pass may refresh";
}

TEST_F(BlockIoDoorTest, ShortWriteIsFatalWith101AtOnce) {
    Sim().faults = {ShortOn(Op::Write, "USER.SL2", 1)};
    EXPECT_EQ(RunDoor({"END"}), 2);
    const std::string report = std::string("WRITE Error 101 on file ") + kUserDos;
    std::vector<std::string> expected = UpToTheRecordRead();
    Append(expected, {"seek #1 268", "read #1 256/256", "seek #1 486", "write #1 2/1", "say " + report,
                      "close #1", "say I/O Error Code = 101", "pause 4"});
    EXPECT_EQ(Trace("USER.SL2"), expected);
    EXPECT_THAT(Lines(), ElementsAre(kBanner, report, "I/O Error Code = 101"));
    EXPECT_EQ(Sim().stdoutText, "");
}

TEST_F(BlockIoDoorTest, UserFileThatCannotBeOpenedIsExplainedAtExit) {
    struct OpenCase {
        const char* name;
        std::function<void()> arrange;
        IoResult code;
    };
    const OpenCase cases[] = {
        {"USER.SL2 missing", [&] { Remove(kUserPath); }, 2},
        {"data directory missing", [&] { Remove("BBS/DATA"); }, 3},
        {"too many open files", [&] { Sim().faults = {FailOn(Op::Open, "USER.SL2", 4)}; }, 4},
        // DOS says why: 5 behind the 5, no other node to wait for.
        {"USER.SL2 read-only", [&] { Sim().readOnly.insert(HostPath(kUserPath)); }, 5},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBbs();
        Sim().faults.clear();
        Sim().readOnly.clear();
        c.arrange();
        EXPECT_EQ(RunDoor({"END"}), 0);

        const std::string code = "I/O Error Code = " + std::to_string(c.code);
        std::vector<std::string> expected = {"clear", "say " + std::string(kBanner),
                                             "open USER.SL2 66 = err " + std::to_string(c.code)};
        if (c.code == 5) expected.push_back("extended error 5");
        Append(expected, {"clear", "say The USER.SL2 file could not be opened!", "say " + code});
        if (c.code == 4) AppendAdvice(expected, kAdviceFor4);
        expected.push_back("pause 4");
        EXPECT_EQ(Trace("\\DATA\\"), expected) << "ALIAS.SL2 is never opened";
        EXPECT_EQ(Sim().lines.at(1).attr, 0x8C) << "blinking light red";
        EXPECT_EQ(Sim().lines.at(2).attr, 0x07) << "the explanation follows in the normal colour";
        EXPECT_EQ(Sim().ScreenLine(0), kUserMissingText);
        EXPECT_EQ(Sim().ScreenLine(1), code);
    }
}

// Another node holds USER.SL2 or ALIAS.SL2 open in a mode that shuts this
// node's open out (deny write, deny all): DOS with SHARE answers 5 and
// keeps 32 behind it; a DOS may also answer 32 or 33 as they are.
struct HeldOpenCase {
    const char* name;
    const char* file;
    IoResult code;
    IoResult behind;  // DOS's extended error; 0: the code itself, not asked for
    int times;
};

TEST_F(BlockIoDoorTest, OpenRefusedWhileAnotherNodeHoldsTheFileIsWaitedOut) {
    const HeldOpenCase cases[] = {
        {"USER.SL2 held deny-write, 5 with 32 behind, 3 times", "USER.SL2", 5, 32, 3},
        {"USER.SL2 locked, 5 with 33 behind, once", "USER.SL2", 5, 33, 1},
        {"USER.SL2 answered 32 as such, twice", "USER.SL2", 32, 0, 2},
        {"USER.SL2 held 120 times", "USER.SL2", 5, 32, 120},
        {"ALIAS.SL2 held deny-write, 5 with 32 behind, 4 times", "ALIAS.SL2", 5, 32, 4},
    };
    for (const HeldOpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBbs();
        Sim().SetTime(10, 0);
        simpc::Fault held = FailOn(Op::Open, c.file, c.code, c.times);
        held.extended = c.behind;
        Sim().faults = {held};
        EXPECT_EQ(RunDoor({"END"}), 0);

        std::vector<std::string> expected = {"clear", "say " + std::string(kBanner)};
        const bool alias = std::string(c.file) == "ALIAS.SL2";
        if (alias) Append(expected, {"open USER.SL2 66 -> #1", "seek #1 0", "read #1 12/12"});
        const std::string name = c.file;
        for (int k = 0; k < c.times; ++k) {
            expected.push_back("open " + name + " 66 = err " + std::to_string(c.code));
            if (c.behind) expected.push_back("extended error " + std::to_string(c.behind));
            expected.push_back("pause 9");
        }
        expected.push_back("open " + name + " 66 -> #" + std::string(alias ? "2" : "1"));
        std::vector<std::string> trace = Trace("\\DATA\\");
        ASSERT_GE(trace.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + static_cast<long>(expected.size())),
                  expected);
        EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "a wait that ends in time shows nothing";
        EXPECT_TRUE(bbssample::CompareUserTimeWord(userBefore, ReadFile(kUserPath), 2).onlyThatWord);
        EXPECT_EQ(bbssample::ReadTimeWord(ReadFile(kUserPath), 2), 32) << "credited once";
        EXPECT_EQ(bbssample::CompareConfigTimeWord(configBefore, ReadFile(kConfigPath)).added, 10);
    }
}

TEST_F(BlockIoDoorTest, OpenThatWaitingCannotCureOrThatStaysHeldIsRefused) {
    const struct {
        HeldOpenCase held;
        int tries;  // the opens of USER.SL2 made, each refused one paused after if held
    } cases[] = {
        {{"USER.SL2 held for good, 5 with 32 behind", "USER.SL2", 5, 32, -1}, 121},
        {{"USER.SL2 locked for good, 33 as such", "USER.SL2", 33, 0, -1}, 121},
        {{"USER.SL2 refused once, 5 with 5 behind", "USER.SL2", 5, 5, 1}, 1},
        {{"USER.SL2 refused once, 2", "USER.SL2", 2, 0, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held.name);
        WriteBbs();
        simpc::Fault held = FailOn(Op::Open, c.held.file, c.held.code, c.held.times);
        held.extended = c.held.behind;
        Sim().faults = {held};
        EXPECT_EQ(RunDoor({"END"}), 0);

        const bool waits = c.tries > 1;
        std::vector<std::string> expected = {"clear", "say " + std::string(kBanner)};
        for (int k = 0; k < c.tries; ++k) {
            expected.push_back("open USER.SL2 66 = err " + std::to_string(c.held.code));
            if (c.held.code == 5) expected.push_back("extended error " + std::to_string(c.held.behind));
            if (waits) expected.push_back("pause 9");
        }
        const std::string code = "I/O Error Code = " + std::to_string(c.held.code);
        Append(expected, {"clear", "say The USER.SL2 file could not be opened!", "say " + code, "pause 4"});
        EXPECT_EQ(Trace("\\DATA\\"), expected);
        EXPECT_THAT(Lines(), ElementsAre(kBanner, "The USER.SL2 file could not be opened!", code));
        EXPECT_EQ(ReadFile(kUserPath), userBefore);
        EXPECT_EQ(ReadFile(kConfigPath), configBefore);
    }
}

TEST_F(BlockIoDoorTest, AliasFileHeldForGoodStillGrantsTheTime) {
    WriteBbs();
    simpc::Fault held = FailOn(Op::Open, "ALIAS.SL2", 5, -1);
    held.extended = 32;
    Sim().faults = {held};
    EXPECT_EQ(RunDoor({"END"}), 0);
    EXPECT_EQ(Sim().faults[0].fired, 121);
    EXPECT_EQ(Sim().CountInterrupt(0x21, 0x59), 121);
    EXPECT_THAT(Lines(), ElementsAre(kBanner)) << "the record read clears the alias file's error";
    EXPECT_EQ(bbssample::ReadTimeWord(ReadFile(kUserPath), 2), 32);
    EXPECT_TRUE(bbssample::CompareUserTimeWord(userBefore, ReadFile(kUserPath), 2).onlyThatWord);
}

TEST_F(BlockIoDoorTest, CompletedGrantExplainsNothing) {
    EXPECT_EQ(RunDoor({"END"}), 0);
    std::vector<std::string> expected = UpToTheRecordRead();
    Append(expected, {"seek #1 268", "read #1 256/256", "seek #1 486", "write #1 2/2", "commit #1", "close #1"});
    EXPECT_EQ(Trace("USER.SL2"), expected) << "no pause, no explanation";
    EXPECT_THAT(Lines(), ElementsAre(kBanner));
    EXPECT_TRUE(bbssample::CompareUserTimeWord(userBefore, ReadFile(kUserPath), 2).onlyThatWord);
    EXPECT_EQ(bbssample::ReadTimeWord(ReadFile(kUserPath), 2), 32);
}

}  // namespace
